/*
 * Checks the progress values shown while folders are classified, and the start line of a folder
 * run. The helper replays a whole run, one completion at a time, so a test can compare the full
 * sequence.
 */
#include "lib/engine/pipeline_driver/folder_organize_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace pipeline_driver {
namespace {

std::vector<int> folder_values(long long total) {
  std::vector<int> values;
  for (long long done = 1; done <= total; ++done) values.push_back(folder_progress_display(done, total));
  return values;
}

TEST(FolderProgress, ScalesCountsToNinetyFive) {
  // Fractions are cut, not rounded: 2 of 3 is 63.33 and gives 63, and 1 of 6 is 15.83 and gives
  // 15.
  EXPECT_EQ(folder_values(3), (std::vector<int>{31, 63, 95}));
  EXPECT_EQ(folder_values(1), (std::vector<int>{95}));
  EXPECT_EQ(folder_values(6), (std::vector<int>{15, 31, 47, 63, 79, 95}));
  // A count past the total stays at 95, and a zero total gives 0 instead of dividing by it.
  EXPECT_EQ(folder_progress_display(4, 3), 95);
  EXPECT_EQ(folder_progress_display(1, 0), 0);
}

TEST(FolderOrganizeLog, JoinsTheStartLinePieces) {
  EXPECT_EQ(folder_organize_start_line("None", "m", "u"),
            "[文件夹整理-开始] 在线模型=None, 模型=m, API地址=u");
}

}  // namespace
}  // namespace pipeline_driver
