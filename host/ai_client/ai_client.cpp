/*
 * Sends chat messages to an OpenAI-compatible endpoint, or answers them in process at the built-in
 * address. A call asks the circuit breaker for admission, builds one request body, and posts it
 * until an answer comes, a failure is not worth retrying, the retries run out or the breaker
 * leaves its closed state. Service failures come back as values; they gain the attempt count and
 * lose the secrets on their way out. The connectivity test drives the same client without breaker,
 * gate or retries, and puts its own wait for rate limits around it.
 */
#include "host/ai_client/ai_client.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include "host/ai_client/ascii_text.h"
#include "host/ai_client/credentials.h"
#include "host/ai_client/response_parser.h"
#include "host/builtin_model/builtin_model.h"

namespace ai_client {
namespace {

// Letter case does not matter, but a leading blank would make both tests fail, so the caller trims
// the address first.
bool has_http_scheme(std::string_view url) {
  return starts_with_ignoring_case(url, "http://") || starts_with_ignoring_case(url, "https://");
}

// Each thread seeds its own generator at first use, so concurrent calls share no state and need no
// lock. The value lies in [0, 1) and spreads out the pauses of callers that failed together.
double next_jitter() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// Empty for a single attempt, so that message stays as it was; 3 gives " (after 3 attempts)".
std::string attempts_note(int attempts) {
  return attempts == 1 ? std::string() : " (after " + std::to_string(attempts) + " attempts)";
}

// System messages are joined with a blank line between them, while each user message replaces the
// one before. Other roles, such as assistant, are dropped. An empty answer still counts as a
// success here; the connectivity test checks for that itself.
CallResult builtin_answer(const std::vector<ChatMessage>& messages) {
  std::string system_prompt, user_prompt;
  for (const ChatMessage& message : messages) {
    if (message.role == "system") {
      if (!system_prompt.empty()) system_prompt += "\n\n";
      system_prompt += message.content;
    } else if (message.role == "user") {
      user_prompt = message.content;  // the latest question is the one answered
    }
  }
  return CallResult::success(builtin_model::answer(system_prompt, user_prompt));
}

// Ends an admitted call's turn at the breaker, also when the call leaves by an exception.
class BreakerTurn {
 public:
  // The breaker is not owned and may be null; then neither a report nor the destructor does
  // anything.
  BreakerTurn(CircuitBreaker* breaker, CircuitBreaker::Admission admission)
      : breaker_(breaker), admission_(admission) {}
  // Gives the admission back when no verdict was reported: after an exception, or after a
  // configuration failure that the caller deliberately does not report.
  ~BreakerTurn() {
    if (breaker_ != nullptr && !reported_) breaker_->abandon(admission_);
  }
  void report(const CallResult& result) {
    if (breaker_ == nullptr) return;
    reported_ = true;
    // A service that answers a 4xx is up; only unavailability counts against it.
    const bool service_failed = !result.ok() && (is_retryable(result.error()) ||
                                                 result.error().kind == FailureKind::kBadResponse);
    // A 401 is therefore recorded as a success, while a 2xx answer that cannot be read as a chat
    // completion is recorded as a failure.
    if (service_failed) breaker_->record_failure(); else breaker_->record_success();
  }

 private:
  CircuitBreaker* breaker_;
  CircuitBreaker::Admission admission_;
  // Set by the report, so that the destructor does not also abandon an admission that already has
  // its verdict.
  bool reported_ = false;
};

constexpr int kConnectivityRateLimitRetries = 3;
// Compared with the time already waited plus the next wait, so a first Retry-After of 31 s ends
// the test without any sleep.
constexpr std::chrono::seconds kLongestConnectivityWait{30};

}  // namespace

bool is_builtin_address(std::string_view api_base) {
  api_base = trim_blanks(api_base);
  while (api_base.ends_with('/') && api_base.size() > kBuiltinAddress.size()) api_base.remove_suffix(1);
  return api_base == kBuiltinAddress;
}

// Slashes go before the suffix test, so a full address with a slash at its end is recognised and
// does not get the path twice.
std::string chat_completions_url(std::string_view api_base) {
  api_base = trim_blanks(api_base);
  while (api_base.ends_with('/')) api_base.remove_suffix(1);
  constexpr std::string_view kPath = "/chat/completions";
  if (api_base.ends_with(kPath)) return std::string(api_base);
  return std::string(api_base) + std::string(kPath);
}

bool takes_json_response_format(std::string_view api_base) {
  std::string_view host = trim_blanks(api_base);
  if (const auto scheme = host.find("://"); scheme != std::string_view::npos) host.remove_prefix(scheme + 3);
  // The path must go before the search for '@', or an '@' inside the path would be taken for the
  // end of the user-info.
  host = host.substr(0, host.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  // The port is cut only after the user-info, which may hold a colon of its own.
  host = host.substr(0, host.find(':'));
  for (std::string_view known : {"api.openai.com", "api.deepseek.com", "dashscope.aliyuncs.com",
                                 "dashscope-intl.aliyuncs.com"}) {
    // Equal lengths turn the prefix test into a comparison of the whole name; without them a
    // longer host that merely begins with a known name would match.
    if (host.size() == known.size() && starts_with_ignoring_case(host, known)) return true;
  }
  return false;
}

// Streaming is off so that the answer arrives as one JSON document, which the parser takes whole.
// The messages keep the caller's order.
std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              const AnswerShape& shape, bool json_format) {
  nlohmann::json body = {{"model", model},
                         {"stream", false},
                         {"max_tokens", shape.max_tokens},
                         {"temperature", shape.temperature},
                         {"messages", nlohmann::json::array()}};
  if (json_format) body["response_format"] = {{"type", "json_object"}};
  for (const ChatMessage& message : messages)
    body["messages"].push_back({{"role", message.role}, {"content", message.content}});
  // Replace, not throw, on invalid UTF-8 from the caller.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_seconds(std::chrono::milliseconds duration) {
  const double seconds = duration.count() / 1000.0;
  char text[32];
  // Whole seconds avoid %g, which would write 1000000 s as "1e+06 s". Other values get six
  // significant digits without trailing zeros: 500 ms gives "0.5 s", 1234567 ms gives "1234.57 s".
  if (std::fabs(seconds - std::round(seconds)) < 1e-9)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else
    std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// The key is checked before the services are completed, and a refused key throws, so no client
// exists with a key that cannot be sent.
ChatClient::ChatClient(AIConfig config, ClientServices services)
    : config_(std::move(config)), services_(std::move(services)) {
  KeyCheck key = checked_api_key(config_.api_key);
  if (!key.problem.empty()) throw InvalidApiKey(key.problem);
  config_.api_key = std::move(key.key);
  // Collected after the key was replaced by its checked form, because that form is sent and is
  // what a server could echo.
  secrets_ = url_secrets(config_.api_base);
  secrets_.push_back(config_.api_key);
  // With these two filled in, the later code calls them without a null check. The breaker, the
  // overload counter and the retry callback stay optional and are tested where they are used.
  if (!services_.transport) services_.transport = std::make_shared<CurlTransport>();
  if (!services_.sleep) services_.sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

// An empty key leaves the Authorization line out altogether. The list holds the key in plain text,
// so it must not reach a log or a message.
std::vector<std::string> ChatClient::request_headers() const {
  std::vector<std::string> headers = {"Content-Type: application/json", "Accept: application/json"};
  if (!config_.api_key.empty()) headers.push_back("Authorization: Bearer " + config_.api_key);
  return headers;
}

// Makes one request and sorts the outcome: transport failure, status outside 2xx, unreadable body
// or answer. It neither retries nor tells the breaker. Its failure messages may still hold
// secrets, for instance in the URL; the callers remove them before the text leaves the client.
CallResult ChatClient::attempt(const std::string& url, const std::string& body,
                               std::chrono::milliseconds timeout) const {
  // The lambda ends the gate pass as soon as the post returns, so neither the parsing nor a pause
  // before the next attempt keeps another request waiting.
  const HttpResponse response = [&] {
    RequestGate::Pass pass(services_.gate);
    return services_.transport->post({url, request_headers(), body, timeout});
  }();
  switch (response.status) {
    case TransportStatus::kTimedOut:
      return CallResult::failure({FailureKind::kTimeout, "request to " + url + " timed out after " +
                                                             describe_seconds(timeout)});
    case TransportStatus::kConnectFailed:
      return CallResult::failure({FailureKind::kConnection, response.failure_detail + ": " + url});
    case TransportStatus::kAnswered:
      break;
  }
  if (response.http_status < 200 || response.http_status > 299) {
    std::string message = "HTTP " + std::to_string(response.http_status);
    const std::string provider = provider_error_message(response.body);
    if (!provider.empty()) message += ": " + provider;
    // The provider's text is also kept on its own, because the connectivity test words its message
    // differently around it.
    CallError error{FailureKind::kHttpStatus, message, response.http_status, provider};
    if (response.retry_after) error.retry_after = parse_retry_after(*response.retry_after);
    return CallResult::failure(std::move(error));
  }
  std::string problem;
  std::optional<std::string> answer = parse_chat_completion(response.body, problem);
  if (!answer) return CallResult::failure({FailureKind::kBadResponse, "invalid answer from " + url + ": " + problem});
  // In an answer a secret is cut out without a trace, whereas messages get "***" in its place.
  return CallResult::success(without_secrets(strip_think_blocks(std::move(*answer)), ""));
}

// Known secrets are replaced first; the masking afterwards also covers user-info in addresses
// other than the configured one.
std::string ChatClient::without_secrets(std::string text, std::string_view replacement) const {
  for (const std::string& secret : secrets_) text = redact_secret(std::move(text), secret, replacement);
  return mask_url_user_info(text);
}

// The provider's text is stored twice, inside the message and by itself, so both copies need
// cleaning.
CallError ChatClient::without_secrets(CallError error) const {
  error.message = without_secrets(std::move(error.message), "***");
  error.provider_message = without_secrets(std::move(error.provider_message), "***");
  return error;
}

// Attempts count from zero, so max_retries of 3 allows four requests, and 0 allows one. All of
// them send the same URL and body.
CallResult ChatClient::call_service(const std::vector<ChatMessage>& messages, int max_retries,
                                    std::chrono::milliseconds timeout, const AnswerShape& shape) const {
  if (!has_http_scheme(trim_blanks(config_.api_base)))
    return CallResult::failure({FailureKind::kInvalidConfig,
                                "API base URL must start with http:// or https://, got '" +
                                    shorten_utf8(config_.api_base, 80) + "'"});
  const std::string url = chat_completions_url(config_.api_base);
  // These services refuse a JSON response format unless the prompt itself says JSON.
  const bool json_format = shape.json_object && takes_json_response_format(config_.api_base) &&
                           std::any_of(messages.begin(), messages.end(), [](const ChatMessage& message) {
                             // Only these two spellings count, in a message of any role; "Json"
                             // alone leaves the response format out.
                             return message.content.find("JSON") != std::string::npos ||
                                    message.content.find("json") != std::string::npos;
                           });
  const std::string body = chat_request_body(config_.model_name, messages, shape, json_format);
  for (int attempt_number = 0;; ++attempt_number) {
    CallResult result = attempt(url, body, timeout);
    if (result.ok()) return result;
    // Failed attempts are noted even when a later one succeeds, since the counter is about load,
    // not about the outcome of the call.
    if (services_.overloads != nullptr) services_.overloads->note(result.error());
    // A time-out says the service is not answering right now: the breaker hears of each
    // one, and once it has opened (other callers timed out too) no attempt follows, so a
    // server that stopped answering ends a run in about two attempts' time, not one per file.
    bool stalled = false;
    // The last allowed attempt is left out because the final result is reported by
    // call_with_retry. With max_retries of 2 and a breaker that stays closed, time-outs of
    // attempts 0 and 1 are recorded here and that of attempt 2 there.
    if (result.error().kind == FailureKind::kTimeout && services_.breaker != nullptr && attempt_number < max_retries) {
      services_.breaker->record_failure();
      stalled = services_.breaker->state() != CircuitBreaker::State::kClosed;
    }
    if (attempt_number >= max_retries || !is_retryable(result.error()) || stalled) {
      CallError error = result.error();
      error.message += attempts_note(attempt_number + 1);
      return CallResult::failure(std::move(error));
    }
    const auto pause = pause_before_retry(services_.retry, attempt_number, next_jitter(), result.error().retry_after);
    // This line leaves the client before call_with_retry cleans the error, so it has to be cleaned
    // here.
    if (services_.on_retry)
      services_.on_retry(without_secrets("attempt " + std::to_string(attempt_number + 1) + " of " +
                                             std::to_string(max_retries + 1) + " failed (" + result.error().message +
                                             "); retrying in " + describe_seconds(pause),
                                         "***"));
    services_.sleep(pause);
  }
}

// The built-in route returns first and so involves no breaker, gate or timeout. Otherwise the
// order is admission, attempts, verdict to the breaker, then removal of secrets from a failure.
CallResult ChatClient::call_with_retry(const std::vector<ChatMessage>& messages, int max_retries,
                                       std::chrono::milliseconds timeout, const AnswerShape& shape) const {
  if (is_builtin_address(config_.api_base)) return builtin_answer(messages);

  CircuitBreaker* breaker = services_.breaker;
  CircuitBreaker::Admission admission;
  if (breaker != nullptr) {
    admission = breaker->admit();
    if (!admission.allowed) {
      // Adding 999 ms before the cut to whole seconds rounds up: 1200 ms left reads "2 s", so the
      // message does not name a time that is too early. No time left means that another call is
      // the trial.
      const std::string wait = admission.retry_in.count() > 0
                                   ? "; next try allowed in " + describe_seconds(std::chrono::duration_cast<std::chrono::seconds>(admission.retry_in + std::chrono::milliseconds(999)))
                                   : "; a trial call is under way";
      return CallResult::failure({FailureKind::kCircuitOpen,
                                  "AI service circuit breaker is open after repeated failures" + wait});
    }
  }
  // Created only after admission, so a refused call has no turn to end.
  BreakerTurn turn(breaker, admission);
  // The limit can only shorten the caller's timeout, and it holds for each attempt, not for the
  // whole call.
  if (services_.longest_attempt) timeout = std::min(timeout, *services_.longest_attempt);
  CallResult result = call_service(messages, max_retries, timeout, shape);
  if (result.ok()) {
    turn.report(result);
    return result;
  }
  if (result.error().kind != FailureKind::kInvalidConfig) turn.report(result);  // else it says nothing of the service
  return CallResult::failure(without_secrets(result.error()));
}

ConnectivityReport test_connectivity(const std::string& url, const std::string& key, const std::string& model,
                                     std::shared_ptr<HttpTransport> transport, std::chrono::milliseconds timeout,
                                     Sleeper pause) {
  if (is_builtin_address(url)) {
    const std::string answer = builtin_model::answer("", "ping");
    if (answer.empty()) return {false, "the built-in rules model gave no answer"};
    return {true, "built-in rules model answered"};
  }
  if (trim_blanks(url).empty()) return {false, "no API base URL configured"};

  // The client's constructor would throw for the same key; checking it here turns the problem into
  // a report.
  if (const KeyCheck check = checked_api_key(key); !check.problem.empty()) return {false, check.problem};
  ClientServices services;
  services.transport = std::move(transport);
  // The pause stays out of the services because the client, called with no retries, does not
  // sleep; only the loop below waits.
  Sleeper sleep = std::move(pause);
  if (!sleep) sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
  ChatClient client({"custom", model, url, key}, std::move(services));
  CallResult result = client.call_with_retry({{"user", "ping"}}, /*max_retries=*/0, timeout);
  // A rate limit is no verdict on the endpoint: wait what the server asks (within a bound) and ask again.
  std::chrono::milliseconds waited{0};
  for (int retry = 0; retry < kConnectivityRateLimitRetries && !result.ok() &&
                      result.error().kind == FailureKind::kHttpStatus && result.error().http_status == 429;
       ++retry) {
    const auto wait = result.error().retry_after.value_or(std::chrono::seconds(1));
    // With two answers asking for 20 s each, the first is waited out; the second would make 40 s,
    // so the loop stops and the 429 is reported.
    if (waited + wait > kLongestConnectivityWait) break;
    sleep(wait);
    waited += wait;
    result = client.call_with_retry({{"user", "ping"}}, /*max_retries=*/0, timeout);
  }
  if (result.ok()) return {true, "connected: model '" + model + "' answered"};

  const CallError& error = result.error();
  switch (error.kind) {
    case FailureKind::kTimeout:
      return {false, "timed out after " + describe_seconds(timeout)};
    case FailureKind::kConnection:
      return {false, error.message};
    case FailureKind::kHttpStatus: {
      std::string hint;
      if (error.http_status == 401) hint = "invalid API key";
      else if (error.http_status == 403) hint = "access denied for this key";
      else if (error.http_status == 404) hint = "model or endpoint not found";
      else if (error.http_status == 429) hint = "rate limited or out of quota";
      else if (error.http_status >= 500) hint = "the service failed";
      std::string message = "HTTP " + std::to_string(error.http_status);
      if (!hint.empty()) message += ": " + hint;
      // With a hint the provider's text follows in brackets, as in "HTTP 401: invalid API key
      // (text)"; without one it takes the hint's place, as in "HTTP 400: text".
      if (!error.provider_message.empty())
        message += hint.empty() ? ": " + error.provider_message : " (" + error.provider_message + ")";
      return {false, message};
    }
    // Reached by a bad address or an unreadable answer, whose messages already explain themselves.
    default:
      return {false, error.message};
  }
}

}  // namespace ai_client
