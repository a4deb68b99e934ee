#include "host/ai_client/retry_policy.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "host/ai_client/ascii_text.h"

namespace ai_client {

bool is_retryable(const CallError& error) {
  switch (error.kind) {
    case FailureKind::kTimeout:
    case FailureKind::kConnection:
      return true;
    case FailureKind::kHttpStatus:
      return error.http_status == 429 || (error.http_status >= 500 && error.http_status <= 599);
    default:
      return false;
  }
}

std::optional<std::chrono::milliseconds> parse_retry_after(std::string_view value) {
  value = trim_blanks(value);
  if (value.empty()) return std::nullopt;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (value.size() > 9) return std::chrono::milliseconds::max();
    return std::chrono::seconds(std::stol(std::string(value)));
  }
  const std::string date(value);
  const time_t when = curl_getdate(date.c_str(), nullptr);
  if (when < 0) return std::nullopt;
  const time_t now = std::time(nullptr);
  return std::chrono::seconds(when > now ? when - now : 0);
}

std::chrono::milliseconds pause_before_retry(const RetrySettings& settings, int retry, double jitter,
                                             std::optional<std::chrono::milliseconds> retry_after) {
  const int doublings = std::clamp(retry, 0, 20);
  const auto exponential = std::min(settings.max_pause, std::chrono::milliseconds(settings.base_pause.count() * (1LL << doublings)));
  const auto half = exponential / 2;
  auto pause = half + std::chrono::milliseconds(static_cast<long long>(half.count() * std::clamp(jitter, 0.0, 1.0)));
  if (retry_after && *retry_after > pause) pause = *retry_after;
  return std::min(pause, settings.max_pause);
}

}  // namespace ai_client
