/*
 * Blocks callers of reserve() until their bytes fit within the total, and wakes them when a
 * Reservation shrinks or ends.
 */
#include "host/content_extractor/memory_budget.h"

#include <algorithm>

namespace content_extraction {

MemoryBudget::Reservation::~Reservation() {
  if (budget_ != nullptr) budget_->release(bytes_);
}

void MemoryBudget::Reservation::shrink_to(std::uint64_t bytes) {
  if (budget_ == nullptr || bytes >= bytes_) return;
  budget_->release(bytes_ - bytes);
  bytes_ = bytes;
}

MemoryBudget::Reservation MemoryBudget::reserve(std::uint64_t bytes) {
  // Without this cap, a request for 1000 from a total of 100 could never meet the condition below.
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  released_.wait(lock, [&] { return held_ + bytes <= total_; });
  held_ += bytes;
  return Reservation(this, bytes);
}

void MemoryBudget::release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  released_.notify_all();
}

}  // namespace content_extraction
