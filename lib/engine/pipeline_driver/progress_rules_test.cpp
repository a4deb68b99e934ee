/*
 * Pins the rounding of the file and folder progress formulas, including zero totals and counts
 * past the total.
 */
#include "lib/engine/pipeline_driver/progress_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace pipeline_driver {
namespace {

// The dereference is sound because the loop body never runs for a total of 0, the case that yields
// no value.
std::vector<int> file_values(long long total) {
  std::vector<int> values;
  for (long long done = 1; done <= total; ++done) {
    values.push_back(*file_progress_display(static_cast<double>(done), total));
  }
  return values;
}

std::vector<int> folder_values(long long total) {
  std::vector<int> values;
  for (long long done = 1; done <= total; ++done) values.push_back(folder_progress_display(done, total));
  return values;
}

TEST(FileProgress, ScalesPercentagesToNinetyFive) {
  EXPECT_EQ(file_values(3), (std::vector<int>{31, 62, 95}));
  EXPECT_EQ(file_values(1), (std::vector<int>{95}));
  // Shows the double truncation: 3 of 7 is 42.86, cut to 42, then 39.9, cut to 39; truncating once
  // would give 40.
  EXPECT_EQ(file_values(7), (std::vector<int>{13, 26, 39, 54, 67, 80, 95}));
  // 20 of 20 is raw 100, and 100 * 0.95 is exactly 95; 1 of 20 is raw 5, 4.75 truncates to 4.
  EXPECT_EQ(*file_progress_display(1, 20), 4);
}

TEST(FileProgress, IsAbsentWithoutFilesAndCappedBeyondTheTotal) {
  EXPECT_FALSE(file_progress_display(1, 0).has_value());
  EXPECT_EQ(*file_progress_display(5, 3), 95);
  EXPECT_EQ(*file_progress_display(0, 3), 0);
}

TEST(FolderProgress, ScalesCountsToNinetyFive) {
  // 2 of 3 is 63.33, so 63, where the file formula gives 62 because it truncates 66.67 before
  // scaling.
  EXPECT_EQ(folder_values(3), (std::vector<int>{31, 63, 95}));
  EXPECT_EQ(folder_values(1), (std::vector<int>{95}));
  EXPECT_EQ(folder_values(6), (std::vector<int>{15, 31, 47, 63, 79, 95}));
  EXPECT_EQ(folder_progress_display(4, 3), 95);
  EXPECT_EQ(folder_progress_display(1, 0), 0);
}

}  // namespace
}  // namespace pipeline_driver
