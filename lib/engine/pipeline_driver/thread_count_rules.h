#pragma once
// The worker count a user's model server gets from option `thread_count`.
#include <cstdint>
#include <optional>
#include <string_view>

namespace pipeline_driver {

inline constexpr int kFewestWorkers = 4;
inline constexpr int kMostWorkers = 50;

// Limits a whole number to kFewestWorkers..kMostWorkers.
int clamp_worker_count(std::int64_t count);

// An optional sign followed by ASCII decimal digits (the caller has trimmed the blanks);
// nothing else is a whole number. Values beyond int64 saturate, which the clamp absorbs.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// A floating-point count truncated toward zero, then limited; not finite gives the fewest.
int worker_count_from_real(double count);

// Text form of option `thread_count`: its worker count, kFewestWorkers when not whole.
int worker_count_from_text(std::string_view trimmed_text);

}  // namespace pipeline_driver
