/*
 * Checks that a thread count, whether given as text, a real or an integer, ends up between 4 and
 * 50 workers. Text passes through parse_whole_number and then the clamp, so the table exercises
 * both together, while the later tests pin the parser, the real-number path and the clamp
 * separately.
 */
#include "lib/engine/pipeline_driver/provider_settings_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace pipeline_driver {
namespace {

struct TextCase {
  std::string text;
  int workers;
};

class WorkerCountTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(WorkerCountTextTest, WholeNumbersLimitedToFourThroughFifty) {
  EXPECT_EQ(worker_count_from_text(GetParam().text), GetParam().workers);
}

// Text that is not a whole number gives 4, not its leading digits, so "8.5" yields 4 and not 8.
// The long runs of nines exceed int64: the parser saturates them, and the clamp turns them into 50
// or 4 by sign.
INSTANTIATE_TEST_SUITE_P(
    Texts, WorkerCountTextTest,
    ::testing::Values(TextCase{"8", 8}, TextCase{"4", 4}, TextCase{"50", 50},
                      TextCase{"2", 4}, TextCase{"0", 4}, TextCase{"-3", 4},
                      TextCase{"64", 50}, TextCase{"+12", 12}, TextCase{"007", 7},
                      TextCase{"8.5", 4}, TextCase{"many", 4}, TextCase{"", 4},
                      TextCase{"+", 4}, TextCase{"1_0", 4}, TextCase{"8 8", 4},
                      TextCase{"99999999999999999999999", 50},
                      TextCase{"-99999999999999999999999", 4}));

TEST(ParseWholeNumberTest, SignAndDigitsOnly) {
  EXPECT_EQ(parse_whole_number("-17"), -17);
  EXPECT_EQ(parse_whole_number("+0"), 0);
  EXPECT_FALSE(parse_whole_number("--1"));
  EXPECT_FALSE(parse_whole_number("0x10"));
  // A blank is refused because trimming is left to the caller.
  EXPECT_FALSE(parse_whole_number(" 5"));
}

TEST(WorkerCountFromRealTest, TruncatedTowardZeroThenLimited) {
  EXPECT_EQ(worker_count_from_real(7.9), 7);
  EXPECT_EQ(worker_count_from_real(49.99), 49);
  EXPECT_EQ(worker_count_from_real(50.5), 50);
  EXPECT_EQ(worker_count_from_real(-7.9), 4);
  // 1e300 is finite and is limited to 50, whereas infinity fails the finiteness check and gives 4.
  EXPECT_EQ(worker_count_from_real(1e300), 50);
  EXPECT_EQ(worker_count_from_real(std::numeric_limits<double>::infinity()), 4);
  EXPECT_EQ(worker_count_from_real(std::numeric_limits<double>::quiet_NaN()), 4);
}

TEST(ClampWorkerCountTest, Bounds) {
  EXPECT_EQ(clamp_worker_count(3), 4);
  EXPECT_EQ(clamp_worker_count(51), 50);
  EXPECT_EQ(clamp_worker_count(17), 17);
}

}  // namespace
}  // namespace pipeline_driver
