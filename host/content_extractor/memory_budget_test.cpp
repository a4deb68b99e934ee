#include "host/content_extractor/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace content_extraction {
namespace {

TEST(MemoryBudgetTest, ReservationsWaitWhileOthersHoldTooMuch) {
  MemoryBudget budget(100);
  std::atomic<bool> second_reserved{false};
  std::thread second;
  {
    MemoryBudget::Reservation first = budget.reserve(60);
    second = std::thread([&] {
      MemoryBudget::Reservation mine = budget.reserve(60);
      second_reserved = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_reserved);
    MemoryBudget::Reservation small = budget.reserve(40);  // still fits beside the first
  }
  second.join();
  EXPECT_TRUE(second_reserved);
  // A request above the whole budget runs alone instead of waiting for ever.
  MemoryBudget::Reservation all = budget.reserve(1000);
}

TEST(MemoryBudgetTest, ShrinkingAReservationLetsAWaitingOneStart) {
  MemoryBudget budget(100);
  MemoryBudget::Reservation first = budget.reserve(90);
  std::atomic<bool> second_reserved{false};
  std::thread second([&] {
    MemoryBudget::Reservation mine = budget.reserve(50);
    second_reserved = true;
  });
  first.shrink_to(50);
  second.join();  // would wait for ever without the shrink
  EXPECT_TRUE(second_reserved);
  first.shrink_to(80);  // never grows
  MemoryBudget::Reservation rest = budget.reserve(50);
}

}  // namespace
}  // namespace content_extraction
