#pragma once
// A budget of memory shared by the threads that decode and recognise pictures: each
// reserves what its picture will take before decoding it, and waits while others hold
// too much, so that eight large scans read at once cannot take gigabytes together.
//
// Thread safety: reserve() may be called from any number of threads; a Reservation is
// released by the thread that holds it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace content_extraction {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t total_bytes) : total_(total_bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

    // Gives back what is held above `bytes` (a decoded picture dropped once its smaller
    // copy for OCR exists), so that waiting readers can start.
    void shrink_to(std::uint64_t bytes);

   private:
    friend class MemoryBudget;
    Reservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget* budget_;
    std::uint64_t bytes_;
  };

  // Waits until bytes fit beside what others hold. A request above the whole budget
  // (callers shrink their pictures so that this does not happen) waits until it runs alone.
  Reservation reserve(std::uint64_t bytes);

  std::uint64_t total() const { return total_; }

 private:
  void release(std::uint64_t bytes);

  const std::uint64_t total_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t held_ = 0;
};

}  // namespace content_extraction
