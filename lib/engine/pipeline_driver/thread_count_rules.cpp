/*
 * Turns a thread count given as integer, real or text into a worker count within the fixed limits.
 * Text is parsed to a saturated integer first and then clamped.
 */
#include "lib/engine/pipeline_driver/thread_count_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pipeline_driver {

int clamp_worker_count(std::int64_t count) {
  return static_cast<int>(std::clamp<std::int64_t>(count, kFewestWorkers, kMostWorkers));
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tests before multiplying, so nothing overflows: at 922337203685477580 a digit 7 still gives
    // the exact maximum, while 8 saturates.
    value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
  }
  // Negating is always in range, since the value is at most the int64 maximum.
  return negative ? -value : value;
}

int worker_count_from_real(double count) {
  // Infinity also gives the fewest, not the most; NaN would pass through the clamp and make the
  // cast undefined.
  if (!std::isfinite(count)) return kFewestWorkers;
  // Limit before converting, so counts beyond int64 never reach the cast.
  double limited = std::clamp(std::trunc(count), double{kFewestWorkers}, double{kMostWorkers});
  return static_cast<int>(limited);
}

int worker_count_from_text(std::string_view trimmed_text) {
  std::optional<std::int64_t> number = parse_whole_number(trimmed_text);
  return number ? clamp_worker_count(*number) : kFewestWorkers;
}

}  // namespace pipeline_driver
