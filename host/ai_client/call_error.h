#pragma once
// The failure of one chat call as a value: what kind of failure, the HTTP status when
// there was one, and a message fit for a person (never holding the API key).
#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace ai_client {

enum class FailureKind {
  kTimeout,        // an attempt ran past its time limit
  kConnection,     // no HTTP answer: refused, unresolvable host, TLS, reset
  kHttpStatus,     // the service answered with a status other than 2xx
  kBadResponse,    // a 2xx answer that is not a chat completion
  kCircuitOpen,    // refused without trying: the circuit breaker is open
  kInvalidConfig,  // the endpoint cannot be called as configured
};

struct CallError {
  CallError(FailureKind kind, std::string message, int http_status = 0, std::string provider_message = {})
      : kind(kind), message(std::move(message)), http_status(http_status), provider_message(std::move(provider_message)) {}

  FailureKind kind;
  std::string message;
  int http_status;  // set for kHttpStatus
  std::string provider_message;  // the service's own words, for kHttpStatus
  std::optional<std::chrono::milliseconds> retry_after;  // a server's Retry-After, when it sent one
};

// The answer text or the error that remained after all retries.
class CallResult {
 public:
  static CallResult success(std::string text) { return CallResult(std::move(text), std::nullopt); }
  static CallResult failure(CallError error) { return CallResult({}, std::move(error)); }

  bool ok() const { return !error_.has_value(); }
  const std::string& text() const { return text_; }
  const CallError& error() const { return *error_; }

 private:
  CallResult(std::string text, std::optional<CallError> error)
      : text_(std::move(text)), error_(std::move(error)) {}
  std::string text_;
  std::optional<CallError> error_;
};

}  // namespace ai_client
