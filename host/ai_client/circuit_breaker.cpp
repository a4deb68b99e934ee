/*
 * Decides whether a call to a model service may start and learns from how that call ended. A
 * caller asks admit() first and, once allowed, finishes with record_success, record_failure or
 * abandon. A trial that reported none of these would keep its slot, and later calls would be
 * refused until a reset.
 */
#include "host/ai_client/circuit_breaker.h"

#include <algorithm>

namespace ai_client {

// The clock is called while mutex_ is held, so it must not call back into this breaker.
CircuitBreaker::CircuitBreaker(Settings settings, Clock clock)
    : settings_(settings), clock_(std::move(clock)) {}

CircuitBreaker::Admission CircuitBreaker::admit() {
  std::lock_guard lock(mutex_);
  if (state_ == State::kClosed) return {};
  const auto now = clock_();
  if (state_ == State::kOpen) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - opened_at_);
    // With a 30000 ms cool-down that began 12000 ms ago, retry_in is 18000 ms; at exactly 30000 ms
    // the call falls through and becomes the trial.
    if (elapsed < settings_.cooldown) return {false, false, settings_.cooldown - elapsed};
    state_ = State::kHalfOpen;
    trial_running_ = false;
  }
  if (trial_running_) return {false, false, std::chrono::milliseconds(0)};
  trial_running_ = true;
  return {true, true, std::chrono::milliseconds(0)};
}

void CircuitBreaker::record_success() {
  std::lock_guard lock(mutex_);
  state_ = State::kClosed;
  consecutive_failures_ = 0;
  trial_running_ = false;
}

void CircuitBreaker::record_failure() {
  std::lock_guard lock(mutex_);
  ++consecutive_failures_;
  // A failed trial reopens the breaker whatever the count is.
  if (state_ == State::kHalfOpen || consecutive_failures_ >= settings_.failure_threshold) open_locked();
}

void CircuitBreaker::abandon(const Admission& admission) {
  std::lock_guard lock(mutex_);
  // A call admitted while closed holds no slot, so abandoning it must not free a running trial's.
  if (admission.is_trial) trial_running_ = false;
}

void CircuitBreaker::reset() {
  std::lock_guard lock(mutex_);
  state_ = State::kClosed;
  consecutive_failures_ = 0;
  trial_running_ = false;
}

void CircuitBreaker::configure(Settings settings) {
  std::lock_guard lock(mutex_);
  settings.failure_threshold = std::max(1, settings.failure_threshold);
  settings_ = settings;
}

CircuitBreaker::State CircuitBreaker::state() const {
  std::lock_guard lock(mutex_);
  // An open breaker whose cool-down is over lets the next call through: report that.
  if (state_ == State::kOpen && clock_() - opened_at_ >= settings_.cooldown) return State::kHalfOpen;
  return state_;
}

int CircuitBreaker::consecutive_failures() const {
  std::lock_guard lock(mutex_);
  return consecutive_failures_;
}

CircuitBreaker::Settings CircuitBreaker::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void CircuitBreaker::open_locked() {
  state_ = State::kOpen;
  trial_running_ = false;
  opened_at_ = clock_();
}

const char* state_name(CircuitBreaker::State state) {
  switch (state) {
    case CircuitBreaker::State::kClosed:
      return "closed";
    case CircuitBreaker::State::kOpen:
      return "open";
    case CircuitBreaker::State::kHalfOpen:
      return "half_open";
  }
  return "closed";
}

}  // namespace ai_client
