#pragma once
// A chat client for OpenAI-compatible services (OpenAI, DeepSeek, DashScope, Moonshot,
// Ark, llama.cpp, Ollama, LM Studio, vLLM) and, at the address "builtin://local", for the
// built-in rules model, answered in process.
//
// Thread safety: one `ChatClient` may serve any number of threads at once. It holds only
// immutable settings and a thread-safe transport; the circuit breaker it reports to is
// thread-safe too.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/ai_client/call_error.h"
#include "host/ai_client/chat_message.h"
#include "host/ai_client/circuit_breaker.h"
#include "host/ai_client/http_transport.h"
#include "host/ai_client/overload_counter.h"
#include "host/ai_client/request_gate.h"
#include "host/ai_client/retry_policy.h"

namespace ai_client {

inline constexpr std::string_view kBuiltinAddress = "builtin://local";

struct AIConfig {
  std::string llm_type;
  std::string model_name;
  std::string api_base;
  std::string api_key;  // never copied into a message, log line or repr
};

// Thrown by `ChatClient`'s constructor for a key that `checked_api_key` refuses.
struct InvalidApiKey : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The pauses between attempts; tests replace it to run without waiting.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

struct ClientServices {
  std::shared_ptr<HttpTransport> transport;
  CircuitBreaker* breaker = nullptr;  // not owned; null: no breaker
  OverloadCounter* overloads = nullptr;  // not owned; null: not counted
  RequestGate* gate = nullptr;            // not owned; null: no limit on requests in flight
  Sleeper sleep;                      // empty: std::this_thread::sleep_for
  RetrySettings retry;
  // Told before each pause between attempts, with a line for the log (key already removed).
  std::function<void(const std::string& line)> on_retry;
  // When set, no attempt waits longer than this, whatever the caller asks for.
  std::optional<std::chrono::milliseconds> longest_attempt;
};

bool is_builtin_address(std::string_view api_base);

// "<api_base>/chat/completions", unless the base already names that path.
std::string chat_completions_url(std::string_view api_base);

// What the answer may be: its length in tokens, how freely the model picks its words, and
// whether it must be one JSON object. A service known to take a JSON response format
// (OpenAI, DeepSeek, DashScope) is asked for one; other servers (llama.cpp, Ollama, LM
// Studio and vLLM differ in what they accept) get the prompt's own instruction alone.
struct AnswerShape {
  int max_tokens = 2048;
  double temperature = 0.2;
  bool json_object = false;
};

// Whether the service at this base address takes `response_format: json_object`.
bool takes_json_response_format(std::string_view api_base);

class ChatClient {
 public:
  // Trims the key; throws `InvalidApiKey` for one that cannot go into a header line.
  ChatClient(AIConfig config, ClientServices services);

  // Sends the messages and returns the answer with any <think> block removed. `timeout`
  // bounds each attempt; up to `max_retries` further attempts follow retryable failures.
  CallResult call_with_retry(const std::vector<ChatMessage>& messages, int max_retries,
                             std::chrono::milliseconds timeout, const AnswerShape& shape = {}) const;

  const AIConfig& config() const { return config_; }

 private:
  CallResult attempt(const std::string& url, const std::string& body,
                     std::chrono::milliseconds timeout) const;
  CallResult call_service(const std::vector<ChatMessage>& messages, int max_retries,
                          std::chrono::milliseconds timeout, const AnswerShape& shape) const;
  std::vector<std::string> request_headers() const;
  // The text without the key and the address's password: none of them may reach a
  // message, a log line or, from a server that echoes them, an answer used as a name.
  std::string without_secrets(std::string text, std::string_view replacement) const;
  CallError without_secrets(CallError error) const;

  AIConfig config_;
  ClientServices services_;
  std::vector<std::string> secrets_;
};

struct ConnectivityReport {
  bool ok = false;
  std::string message;
};

// One small real chat request to the endpoint; the report says in plain words what
// happened ("HTTP 401: invalid API key (...)", "connection refused", "timed out after 10 s").
// An HTTP 429 is asked again after its Retry-After (1 s without one), up to three times and
// 30 s of waiting in all; `pause` waits (empty: the real clock). The circuit breaker is
// neither asked nor told.
ConnectivityReport test_connectivity(const std::string& url, const std::string& key, const std::string& model,
                                     std::shared_ptr<HttpTransport> transport,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                     Sleeper pause = {});

// The request body of a chat completion; `json_format` adds `response_format: json_object`.
std::string chat_request_body(const std::string& model, const std::vector<ChatMessage>& messages,
                              const AnswerShape& shape = {}, bool json_format = false);

// "10 s", "0.5 s": a duration as a person reads it.
std::string describe_seconds(std::chrono::milliseconds duration);

}  // namespace ai_client
