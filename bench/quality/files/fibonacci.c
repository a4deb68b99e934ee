/*
 * Prints the sequence from zero upwards, computing each term afresh; the count is the first
 * argument, or ten without one.
 */
#include <stdio.h>
#include <stdlib.h>

/* Prints the first N Fibonacci numbers. */
static unsigned long long fibonacci(int n) {
  unsigned long long a = 0, b = 1;
  for (int i = 0; i < n; ++i) { unsigned long long t = a + b; a = b; b = t; }
  return a;
}

int main(int argc, char **argv) {
  int n = argc > 1 ? atoi(argv[1]) : 10;
  for (int i = 0; i < n; ++i) printf("%llu\n", fibonacci(i));
  return 0;
}
