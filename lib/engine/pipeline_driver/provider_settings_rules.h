#pragma once
// The plain rules of the provider settings (provider_settings.cpp): the worker count a
// user's model server gets from option `thread_count`. Plain C++; header-only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace pipeline_driver {

inline constexpr int kFewestWorkers = 4;
inline constexpr int kMostWorkers = 50;

// Limits a whole number to kFewestWorkers..kMostWorkers.
inline int clamp_worker_count(std::int64_t count) {
  return static_cast<int>(std::clamp<std::int64_t>(count, kFewestWorkers, kMostWorkers));
}

// An optional sign followed by ASCII decimal digits (the caller has trimmed the blanks);
// nothing else is a whole number. Values beyond int64 saturate, which the clamp absorbs.
inline std::optional<std::int64_t> parse_whole_number(std::string_view text) {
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
    value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
  }
  return negative ? -value : value;
}

// A floating-point count truncated toward zero, then limited; not finite gives the fewest.
inline int worker_count_from_real(double count) {
  if (!std::isfinite(count)) return kFewestWorkers;
  // Limit before converting, so counts beyond int64 never reach the cast.
  double limited = std::clamp(std::trunc(count), double{kFewestWorkers}, double{kMostWorkers});
  return static_cast<int>(limited);
}

// Text form of option `thread_count`: its worker count, kFewestWorkers when not whole.
inline int worker_count_from_text(std::string_view trimmed_text) {
  std::optional<std::int64_t> number = parse_whole_number(trimmed_text);
  return number ? clamp_worker_count(*number) : kFewestWorkers;
}

}  // namespace pipeline_driver
