#include "host/ai_client/ai_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <thread>

#include "host/ai_client/credentials.h"
#include "host/ai_client/response_parser.h"

namespace ai_client {
namespace {

using std::chrono::milliseconds;

HttpResponse answered(int status, std::string body, std::optional<std::string> retry_after = std::nullopt) {
  HttpResponse response;
  response.http_status = status;
  response.body = std::move(body);
  response.retry_after = std::move(retry_after);
  return response;
}

HttpResponse not_answered(TransportStatus status, std::string detail) {
  HttpResponse response;
  response.status = status;
  response.failure_detail = std::move(detail);
  return response;
}

std::string completion(const std::string& text) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
}

// Plays back scripted responses and records what was sent.
class ScriptedTransport : public HttpTransport {
 public:
  explicit ScriptedTransport(std::deque<HttpResponse> script) : script_(std::move(script)) {}
  HttpResponse post(const HttpRequest& request) override {
    requests.push_back(request);
    if (script_.empty()) return answered(200, completion("unscripted"));
    HttpResponse next = script_.front();
    script_.pop_front();
    return next;
  }
  std::vector<HttpRequest> requests;

 private:
  std::deque<HttpResponse> script_;
};

struct Harness {
  explicit Harness(std::deque<HttpResponse> script, std::string key = "sk-test-secret-123456", CircuitBreaker* breaker = nullptr)
      : transport(std::make_shared<ScriptedTransport>(std::move(script))) {
    ClientServices services;
    services.transport = transport;
    services.breaker = breaker;
    services.sleep = [this](milliseconds pause) { pauses.push_back(pause); };
    client = std::make_unique<ChatClient>(AIConfig{"custom", "gpt-test", "http://127.0.0.1:9/v1/", key}, std::move(services));
  }
  CallResult call(int max_retries = 2) const {
    return client->call_with_retry({{"system", "be brief"}, {"user", "hello"}}, max_retries, milliseconds(5000));
  }
  std::shared_ptr<ScriptedTransport> transport;
  std::vector<milliseconds> pauses;
  std::unique_ptr<ChatClient> client;
};

struct RetryCase {
  const char* name;
  std::vector<HttpResponse> script;
  int max_retries;
  bool ok;
  FailureKind kind;  // when not ok
  size_t attempts;
};

class RetryTable : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryTable, RetriesOnlyWhatMayPassAndStopsAtTheLimit) {
  const RetryCase& c = GetParam();
  Harness harness(std::deque<HttpResponse>(c.script.begin(), c.script.end()));
  const CallResult result = harness.call(c.max_retries);
  EXPECT_EQ(result.ok(), c.ok);
  if (!c.ok) {
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
  }
  EXPECT_EQ(harness.transport->requests.size(), c.attempts);
  EXPECT_EQ(harness.pauses.size(), c.attempts - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryTable,
    ::testing::Values(
        RetryCase{"two_5xx_then_success", {answered(500, "{}"), answered(503, ""), answered(200, completion("hi"))}, 2, true, FailureKind::kHttpStatus, 3},
        RetryCase{"5xx_beyond_the_limit", {answered(500, ""), answered(500, ""), answered(502, "")}, 2, false, FailureKind::kHttpStatus, 3},
        RetryCase{"401_never_retried", {answered(401, R"({"error":{"message":"bad key"}})")}, 5, false, FailureKind::kHttpStatus, 1},
        RetryCase{"404_never_retried", {answered(404, "")}, 5, false, FailureKind::kHttpStatus, 1},
        RetryCase{"429_then_success", {answered(429, "", "1"), answered(200, completion("ok"))}, 1, true, FailureKind::kHttpStatus, 2},
        RetryCase{"timeout_then_success", {not_answered(TransportStatus::kTimedOut, "timed out"), answered(200, completion("ok"))}, 1, true, FailureKind::kTimeout, 2},
        RetryCase{"timeouts_remain", {not_answered(TransportStatus::kTimedOut, "timed out"), not_answered(TransportStatus::kTimedOut, "timed out")}, 1, false, FailureKind::kTimeout, 2},
        RetryCase{"refused_remains", {not_answered(TransportStatus::kConnectFailed, "connection refused")}, 0, false, FailureKind::kConnection, 1},
        RetryCase{"not_json_is_not_retried", {answered(200, "<html>")}, 3, false, FailureKind::kBadResponse, 1},
        RetryCase{"no_choices_is_not_retried", {answered(200, R"({"id":"x"})")}, 3, false, FailureKind::kBadResponse, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChatClient, SendsAnOpenAIStyleRequest) {
  Harness harness({answered(200, completion("<think>weighing it</think>\n\nfinal answer"))});
  const CallResult result = harness.call();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.text(), "final answer");
  const HttpRequest& request = harness.transport->requests.at(0);
  EXPECT_EQ(request.url, "http://127.0.0.1:9/v1/chat/completions");
  EXPECT_NE(std::find(request.headers.begin(), request.headers.end(), "Authorization: Bearer sk-test-secret-123456"),
            request.headers.end());
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body["model"], "gpt-test");
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_EQ(body["messages"][1]["content"], "hello");
}

TEST(ChatClient, SendsNoAuthorizationWithoutAKey) {
  Harness harness({answered(200, completion("x"))}, "");
  ASSERT_TRUE(harness.call().ok());
  for (const std::string& header : harness.transport->requests.at(0).headers)
    EXPECT_FALSE(header.starts_with("Authorization")) << header;
}

TEST(ChatClient, ErrorNamesStatusAndProviderMessageButNeverTheKey) {
  const std::string key = "sk-test-secret-123456";
  Harness harness({answered(401, R"({"error":{"message":"Incorrect API key provided: sk-test-secret-123456"}})")}, key);
  const CallResult result = harness.call();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().http_status, 401);
  EXPECT_NE(result.error().message.find("HTTP 401: Incorrect API key provided"), std::string::npos);
  EXPECT_EQ(result.error().message.find(key), std::string::npos);
  EXPECT_EQ(result.error().provider_message.find(key), std::string::npos);
}

TEST(ChatClient, HonoursRetryAfterLongerThanTheBackoff) {
  Harness harness({answered(429, "", "7"), answered(200, completion("ok"))});
  ASSERT_TRUE(harness.call().ok());
  ASSERT_EQ(harness.pauses.size(), 1u);
  EXPECT_EQ(harness.pauses[0], milliseconds(7000));
}

ChatClient client_at(const std::string& api_base, std::shared_ptr<HttpTransport> transport) {
  ClientServices services;
  services.transport = std::move(transport);
  return ChatClient({"custom", "m", api_base, "key"}, std::move(services));
}

TEST(ChatClient, BuiltinAddressIsAnsweredInProcess) {
  auto transport = std::make_shared<ScriptedTransport>(std::deque<HttpResponse>{});
  const ChatClient client = client_at("builtin://local", transport);
  const CallResult result = client.call_with_retry({{"user", "ping"}}, 0, milliseconds(1000));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.text(), "pong");
  EXPECT_TRUE(transport->requests.empty());
}

TEST(ChatClient, RefusesANonHttpBaseWithoutSending) {
  auto transport = std::make_shared<ScriptedTransport>(std::deque<HttpResponse>{});
  const ChatClient client = client_at("file:///etc/passwd", transport);
  const CallResult result = client.call_with_retry({{"user", "x"}}, 3, milliseconds(1000));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, FailureKind::kInvalidConfig);
  EXPECT_TRUE(transport->requests.empty());
}

TEST(ChatCompletionsUrl, AppendsThePathOnce) {
  EXPECT_EQ(chat_completions_url("https://api.example.com/v1"), "https://api.example.com/v1/chat/completions");
  EXPECT_EQ(chat_completions_url(" https://api.example.com/v1// "), "https://api.example.com/v1/chat/completions");
  EXPECT_EQ(chat_completions_url("http://h/v1/chat/completions"), "http://h/v1/chat/completions");
}

TEST(ResponseParser, ReadsAnswerShapesAndRejectsOthers) {
  struct Case {
    const char* body;
    std::optional<std::string> answer;
    const char* problem;
  };
  const Case cases[] = {
      {R"({"choices":[{"message":{"content":"plain"}}]})", "plain", ""},
      {R"({"choices":[{"message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}}]})", "ab", ""},
      {R"({"choices":[{"text":"legacy"}]})", "legacy", ""},
      {"not json", std::nullopt, "not JSON"},
      {R"({"choices":[]})", std::nullopt, "no choices"},
      {R"({"error":{"message":"overloaded"}})", std::nullopt, "overloaded"},
      {R"({"choices":[{"message":{"content":null}}]})", std::nullopt, "no answer text"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_EQ(parse_chat_completion(c.body, problem), c.answer) << c.body;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.body << " -> " << problem;
  }
}

TEST(ResponseParser, StripsThinkBlocks) {
  const std::pair<const char*, const char*> cases[] = {
      {"<think>a\nb</think>answer", "answer"},
      {"  <think>x</think>\n one <think>y</think> two ", "one  two"},
      {"reasoning without opening</think>\nanswer", "answer"},
      {"<think>cut off reasoning", ""},
      {"  untouched  ", "  untouched  "},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(strip_think_blocks(input), expected) << input;
}

TEST(ResponseParser, ProviderMessageFromCommonErrorShapes) {
  EXPECT_EQ(provider_error_message(R"({"error":{"message":"quota"}})"), "quota");
  EXPECT_EQ(provider_error_message(R"({"error":"model not found"})"), "model not found");
  EXPECT_EQ(provider_error_message(R"({"detail":"bad request"})"), "bad request");
  EXPECT_EQ(provider_error_message("  upstream exploded \n"), "upstream exploded");
}

TEST(Redaction, ReplacesEveryOccurrenceOfLongKeysOnly) {
  EXPECT_EQ(redact_secret("a sk-12345 b sk-12345", "sk-12345"), "a *** b ***");
  EXPECT_EQ(redact_secret("key abc", "abc"), "key abc");
  // Removing one occurrence must not leave a new one made of its neighbours.
  EXPECT_EQ(redact_secret("ababab" "abab", "abab", ""), "ab");
  EXPECT_EQ(redact_secret("xxabab" "ababyy", "abab", ""), "xxyy");
}

TEST(Redaction, AnyEightBytesOfAKeyAreMasked) {
  const std::string key = "sk-SECRET-1234567890abcdef";
  struct Case {
    std::string text, expected;
  };
  for (const Case& c : std::vector<Case>{
           {"cut short: sk-SECRET-1234567890abc.", "cut short: ***."},
           {"tail 1234567890abcdef and middle CRET-1234 end", "tail *** and middle *** end"},
           {"seven ECRET-1 stays", "seven ECRET-1 stays"},
           {"two pieces sk-SECRET90abcdef", "two pieces ***"},
           {"short", "short"},
       })
    EXPECT_EQ(redact_secret(c.text, key), c.expected) << c.text;
  // Removed without a mask, pieces that meet across the gap go too.
  EXPECT_EQ(redact_secret("sk-SEC" "1234567890" "RET-12", key, ""), "");
  // A run is widened to whole characters, so no broken UTF-8 is left.
  EXPECT_EQ(redact_secret("x\xc3\xa9-SECRET-1\xc3\xa9y", "\xc3\xa9-SECRET-1\xc3\xa9"), "x***y");
}

TEST(Credentials, KeysAreTrimmedAndControlCharactersRefused) {
  EXPECT_EQ(checked_api_key(" sk-123\r\n").key, "sk-123");
  EXPECT_TRUE(checked_api_key("\tsk-123 ").problem.empty());
  for (std::string_view key : {std::string_view("sk-1\r\nX-Injected: yes"), std::string_view("sk-1\x01" "2"),
                               std::string_view("sk\x7f" "12"), std::string_view("sk-\0" "12", 6)}) {
    const KeyCheck check = checked_api_key(key);
    EXPECT_NE(check.problem.find("control character"), std::string::npos) << key;
    EXPECT_EQ(check.problem.find("sk"), std::string::npos);
  }
}

TEST(Credentials, UrlUserInfoIsMaskedAndItsSecretFound) {
  EXPECT_EQ(mask_url_user_info("http://user:pass@host/v1"), "http://***@host/v1");
  EXPECT_EQ(mask_url_user_info("to https://a:p@ss@h:8/x?q=a@b and ftp://t@h2, not a@b"),
            "to https://***@h:8/x?q=a@b and ftp://***@h2, not a@b");
  EXPECT_EQ(mask_url_user_info("http://host/v1?user=a@b"), "http://host/v1?user=a@b");
  EXPECT_EQ(url_secrets(" http://alice:p%40ss@host/v1"), (std::vector<std::string>{"p%40ss", "p@ss"}));
  EXPECT_EQ(url_secrets("http://token123@host"), std::vector<std::string>{"token123"});
  EXPECT_TRUE(url_secrets("http://alice:@host").empty());
  EXPECT_TRUE(url_secrets("http://host/a@b").empty());
}

TEST(RetryPolicy, RetryAfterValues) {
  EXPECT_EQ(parse_retry_after("5"), milliseconds(5000));
  EXPECT_EQ(parse_retry_after(" 0 "), milliseconds(0));
  EXPECT_EQ(parse_retry_after("soon"), std::nullopt);
  EXPECT_EQ(parse_retry_after("Thu, 01 Jan 1970 00:00:00 GMT"), milliseconds(0));  // a date in the past
}

TEST(RetryPolicy, PauseGrowsWithJitterAndIsCapped) {
  const RetrySettings settings{milliseconds(100), milliseconds(1000)};
  EXPECT_EQ(pause_before_retry(settings, 0, 0.0, std::nullopt), milliseconds(50));
  EXPECT_EQ(pause_before_retry(settings, 0, 0.999, std::nullopt), milliseconds(99));
  EXPECT_EQ(pause_before_retry(settings, 2, 0.0, std::nullopt), milliseconds(200));
  EXPECT_EQ(pause_before_retry(settings, 10, 0.5, std::nullopt), milliseconds(750));
  EXPECT_EQ(pause_before_retry(settings, 0, 0.0, milliseconds(600)), milliseconds(600));
  EXPECT_EQ(pause_before_retry(settings, 0, 0.0, milliseconds(60000)), milliseconds(1000));
}

class FakeClock {
 public:
  std::chrono::steady_clock::time_point now() const { return now_; }
  void advance(milliseconds by) { now_ += by; }

 private:
  std::chrono::steady_clock::time_point now_{};
};

TEST(CircuitBreaker, OpensFailsFastThenLetsOneTrialThrough) {
  FakeClock clock;
  CircuitBreaker breaker({3, milliseconds(1000)}, [&] { return clock.now(); });
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(breaker.admit().allowed);
    breaker.record_failure();
  }
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kClosed);
  ASSERT_TRUE(breaker.admit().allowed);
  breaker.record_failure();
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kOpen);

  const auto refused = breaker.admit();
  EXPECT_FALSE(refused.allowed);
  EXPECT_EQ(refused.retry_in, milliseconds(1000));

  clock.advance(milliseconds(1000));
  const auto trial = breaker.admit();
  EXPECT_TRUE(trial.allowed);
  EXPECT_TRUE(trial.is_trial);
  EXPECT_FALSE(breaker.admit().allowed) << "only one trial while half-open";

  breaker.record_failure();  // the trial failed: open for another cool-down
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kOpen);
  clock.advance(milliseconds(1000));
  ASSERT_TRUE(breaker.admit().is_trial);
  breaker.record_success();
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kClosed);
  EXPECT_TRUE(breaker.admit().allowed);
}

TEST(CircuitBreaker, SuccessClearsTheRunAndResetCloses) {
  FakeClock clock;
  CircuitBreaker breaker({2, milliseconds(1000)}, [&] { return clock.now(); });
  breaker.record_failure();
  breaker.record_success();
  breaker.record_failure();
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kClosed);
  breaker.record_failure();
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kOpen);
  breaker.reset();
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kClosed);
  EXPECT_EQ(breaker.consecutive_failures(), 0);
}

TEST(CircuitBreaker, AbandonedTrialFreesTheSlot) {
  FakeClock clock;
  CircuitBreaker breaker({1, milliseconds(10)}, [&] { return clock.now(); });
  breaker.record_failure();
  clock.advance(milliseconds(10));
  const auto trial = breaker.admit();
  ASSERT_TRUE(trial.is_trial);
  breaker.abandon(trial);
  EXPECT_TRUE(breaker.admit().is_trial);
}

TEST(ChatClientWithBreaker, UnavailabilityOpensItAndClientErrorsDoNot) {
  FakeClock clock;
  CircuitBreaker breaker({2, milliseconds(30000)}, [&] { return clock.now(); });
  Harness client_errors({answered(400, ""), answered(400, ""), answered(400, "")}, "k", &breaker);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client_errors.call(0).error().kind, FailureKind::kHttpStatus);
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kClosed);

  Harness failing({answered(503, ""), answered(503, "")}, "k", &breaker);
  failing.call(0);
  failing.call(0);
  const CallResult refused = failing.call(0);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, FailureKind::kCircuitOpen);
  EXPECT_NE(refused.error().message.find("30 s"), std::string::npos) << refused.error().message;
  EXPECT_EQ(failing.transport->requests.size(), 2u) << "a refused call sends nothing";
}

TEST(RequestBody, BoundsTheAnswerAndAsksForJsonOnlyWhereTheServiceTakesIt) {
  const auto body = nlohmann::json::parse(chat_request_body("m", {{"user", "hi"}}, {256, 0.2, true}, true));
  EXPECT_EQ(body["max_tokens"], 256);
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.2);
  EXPECT_EQ(body["response_format"]["type"], "json_object");
  EXPECT_FALSE(nlohmann::json::parse(chat_request_body("m", {{"user", "hi"}})).contains("response_format"));
  for (const char* base : {"https://api.openai.com/v1", "https://API.DeepSeek.com", "https://dashscope.aliyuncs.com/compatible-mode/v1"})
    EXPECT_TRUE(takes_json_response_format(base)) << base;
  for (const char* base : {"http://127.0.0.1:8080/v1", "http://localhost:1234/v1", "https://api.openai.com.example.org/v1",
                           "http://api.openai.com@evil.example/v1", ""})
    EXPECT_FALSE(takes_json_response_format(base)) << base;
}

// Counts the posts under way at once.
class CountingTransport : public HttpTransport {
 public:
  HttpResponse post(const HttpRequest&) override {
    const int now = ++in_flight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(milliseconds(2));
    --in_flight;
    return answered(200, completion("ok"));
  }
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
};

TEST(RequestGate, NoMoreRequestsInFlightThanItsWidth) {
  for (int width : {1, 2}) {
    RequestGate gate;
    gate.set_width(width);
    auto transport = std::make_shared<CountingTransport>();
    ClientServices services;
    services.transport = transport;
    services.gate = &gate;
    const ChatClient client({"custom", "m", "http://127.0.0.1:9/v1", ""}, std::move(services));
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i)
      callers.emplace_back([&] {
        for (int call = 0; call < 5; ++call) EXPECT_TRUE(client.call_with_retry({{"user", "hi"}}, 0, milliseconds(5000)).ok());
      });
    for (std::thread& caller : callers) caller.join();
    EXPECT_LE(transport->most.load(), width);
    EXPECT_GE(transport->most.load(), 1);
  }
}

TEST(ChatClientWithBreaker, TimeOutsThatOpenItEndTheRetriesOfACall) {
  FakeClock clock;
  CircuitBreaker breaker({2, milliseconds(30000)}, [&] { return clock.now(); });
  const HttpResponse hung = not_answered(TransportStatus::kTimedOut, "timed out");
  Harness first({hung, answered(200, completion("late"))}, "k", &breaker);
  EXPECT_TRUE(first.call(2).ok()) << "one time-out alone is retried";
  Harness stalled({hung, hung, hung, hung}, "k", &breaker);
  const CallResult result = stalled.call(3);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, FailureKind::kTimeout);
  EXPECT_EQ(stalled.transport->requests.size(), 2u) << "the second time-out opened the breaker";
  EXPECT_EQ(breaker.state(), CircuitBreaker::State::kOpen);
}

TEST(Connectivity, ARateLimitIsAskedAgainAfterItsRetryAfter) {
  struct Case {
    const char* name;
    std::deque<HttpResponse> script;
    bool ok;
    std::vector<milliseconds> pauses;
  };
  const Case cases[] = {
      {"retry-after honoured", {answered(429, "", "2"), answered(200, completion("pong"))}, true, {milliseconds(2000)}},
      {"no retry-after", {answered(429, ""), answered(200, completion("pong"))}, true, {milliseconds(1000)}},
      {"too long a wait is not waited", {answered(429, "", "120")}, false, {}},
      {"three retries at most",
       {answered(429, "", "1"), answered(429, "", "1"), answered(429, "", "1"), answered(429, "", "1")},
       false,
       {milliseconds(1000), milliseconds(1000), milliseconds(1000)}},
  };
  for (const Case& c : cases) {
    auto transport = std::make_shared<ScriptedTransport>(c.script);
    std::vector<milliseconds> pauses;
    const ConnectivityReport report = test_connectivity("http://h/v1", "key-1234567", "m", transport, milliseconds(5000),
                                                        [&](milliseconds pause) { pauses.push_back(pause); });
    EXPECT_EQ(report.ok, c.ok) << c.name << ": " << report.message;
    EXPECT_EQ(pauses, c.pauses) << c.name;
    if (!c.ok) EXPECT_EQ(report.message.rfind("HTTP 429", 0), 0u) << c.name << ": " << report.message;
  }
}

TEST(Connectivity, ReportsInPlainWords) {
  struct Case {
    HttpResponse response;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {answered(200, completion("pong")), true, "connected: model 'm' answered"},
      {answered(401, R"({"error":{"message":"Incorrect API key"}})"), false, "HTTP 401: invalid API key (Incorrect API key)"},
      {answered(418, ""), false, "HTTP 418"},
      {not_answered(TransportStatus::kTimedOut, "timed out"), false, "timed out after 10 s"},
      {not_answered(TransportStatus::kConnectFailed, "connection refused"), false, "connection refused: http://h/v1/chat/completions"},
  };
  for (const Case& c : cases) {
    auto transport = std::make_shared<ScriptedTransport>(std::deque<HttpResponse>{c.response});
    const ConnectivityReport report = test_connectivity("http://h/v1", "key-1234567", "m", transport);
    EXPECT_EQ(report.ok, c.ok);
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(transport->requests.size(), 1u) << "one request, no retries";
  }
  EXPECT_EQ(test_connectivity("", "k", "m", nullptr).message, "no API base URL configured");
  EXPECT_FALSE(test_connectivity("ftp://h", "k", "m", nullptr).ok);
  EXPECT_TRUE(test_connectivity("builtin://local", "builtin", "local", nullptr).ok);
}

}  // namespace
}  // namespace ai_client
