#pragma once
// How many answers said the service is overloaded (HTTP 429) or came too late (a time-out),
// counted over the process. The host's worker pool reads it to narrow its width; nothing
// in the client depends on it. Thread-safe without locks.
#include <atomic>
#include <cstdint>

#include "host/ai_client/call_error.h"

namespace ai_client {

class OverloadCounter {
 public:
  void note(const CallError& error) {
    if (error.kind == FailureKind::kTimeout || (error.kind == FailureKind::kHttpStatus && error.http_status == 429))
      count_.fetch_add(1, std::memory_order_relaxed);
  }
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace ai_client
