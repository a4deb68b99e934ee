#pragma once
// Which failed attempts are tried again, and after what pause.
//
// Retried: connection failures, time-outs, HTTP 429 and 5xx. Not retried: other 4xx
// (the request itself is wrong), answers that are not chat completions, an open breaker.
// The pause grows exponentially with jitter; a server's Retry-After wins when it asks for
// longer, up to `max_pause`.
#include <chrono>
#include <optional>
#include <string_view>

#include "host/ai_client/call_error.h"

namespace ai_client {

struct RetrySettings {
  std::chrono::milliseconds base_pause{250};
  std::chrono::milliseconds max_pause{30000};
};

bool is_retryable(const CallError& error);

// Seconds asked for by a Retry-After value: delta seconds or an HTTP date (relative to
// now). Absent when the value is neither.
std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value);

// The pause before retry number `retry` (0 for the first retry). `jitter` is a number in
// [0, 1) drawn by the caller; half of the exponential pause is fixed, half is jittered.
std::chrono::milliseconds pause_before_retry(const RetrySettings& settings, int retry, double jitter,
                                             std::optional<std::chrono::milliseconds> retry_after);

}  // namespace ai_client
