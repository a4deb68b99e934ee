#pragma once
// A circuit breaker shared by every client that guards one model service.
//
// Closed: calls go through; a run of `failure_threshold` consecutive failed calls opens it.
// Open: calls are refused at once until `cooldown` has passed. Half-open: exactly one trial
// call goes through; its success closes the breaker, its failure opens it for another
// cool-down; other calls are refused while the trial runs.
//
// Thread safety: every member may be called from any thread; one mutex guards the state
// and is never held while a call runs.
#include <chrono>
#include <functional>
#include <mutex>

namespace ai_client {

struct CircuitBreakerSettings {
  int failure_threshold = 5;
  std::chrono::milliseconds cooldown{30000};
};

class CircuitBreaker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Settings = CircuitBreakerSettings;

  enum class State { kClosed, kOpen, kHalfOpen };

  // What the breaker says to one call before it starts.
  struct Admission {
    bool allowed = true;
    bool is_trial = false;                  // the one call of the half-open state
    std::chrono::milliseconds retry_in{0};  // when refused: time left of the cool-down
  };

  explicit CircuitBreaker(Settings settings = {}, Clock clock = std::chrono::steady_clock::now);

  Admission admit();
  void record_success();
  void record_failure();
  // A call that was admitted but ended without telling success or failure (it was
  // cancelled): frees the trial slot without changing the state.
  void abandon(const Admission& admission);
  void reset();  // closed, failure count zero
  void configure(Settings settings);

  State state() const;
  int consecutive_failures() const;
  Settings settings() const;

 private:
  void open_locked();

  mutable std::mutex mutex_;
  Settings settings_;
  Clock clock_;
  State state_ = State::kClosed;
  int consecutive_failures_ = 0;
  bool trial_running_ = false;
  std::chrono::steady_clock::time_point opened_at_{};
};

const char* state_name(CircuitBreaker::State state);

}  // namespace ai_client
