/*
 * Pins the run's plain rules to worked values: progress display, elapsed time, log texts,
 * temporary names, speed mode and category names. The tests pass literal inputs to functions that
 * keep no state, so they need no real files and can run in any order.
 */
#include "lib/engine/pipeline_driver/organize_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pipeline_driver {
namespace {

// The displays after 1, 2, up to `total` files. The dereference needs a nonzero total, which the
// loop ensures: with 0 its body never runs and the list is empty.
std::vector<int> file_values(long long total) {
  std::vector<int> values;
  for (long long done = 1; done <= total; ++done) {
    values.push_back(*file_progress_display(static_cast<double>(done), total));
  }
  return values;
}

TEST(FileProgress, ScalesPercentagesToNinetyFive) {
  // One of 3 is raw 33, and 31.35 truncates to 31; two of 3 is raw 66, and 62.7 truncates to 62.
  EXPECT_EQ(file_values(3), (std::vector<int>{31, 62, 95}));
  EXPECT_EQ(file_values(1), (std::vector<int>{95}));
  // Three of 7 is raw 42, and 39.9 shows as 39: rounding to nearest would give 40.
  EXPECT_EQ(file_values(7), (std::vector<int>{13, 26, 39, 54, 67, 80, 95}));
  // 20 of 20 is raw 100, and 100 * 0.95 is exactly 95; 1 of 20 is raw 5, 4.75 truncates to 4.
  EXPECT_EQ(*file_progress_display(1, 20), 4);
}

TEST(FileProgress, IsAbsentWithoutFilesAndCappedBeyondTheTotal) {
  EXPECT_FALSE(file_progress_display(1, 0).has_value());
  // Five of 3 is raw 166, which scales to 157 before the cap brings it to 95.
  EXPECT_EQ(*file_progress_display(5, 3), 95);
  EXPECT_EQ(*file_progress_display(0, 3), 0);
}

TEST(ElapsedSeconds, HasOneDecimal) {
  // 12.25 is exact in binary, so it is a true tie and goes to the even digit, 12.2.
  const std::pair<double, const char*> cases[] = {
      {12.34, "12.3"}, {12.36, "12.4"}, {0.0, "0.0"}, {0.04, "0.0"}, {12.25, "12.2"},
      {59.96, "60.0"}, {3600.5, "3600.5"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_elapsed_seconds(seconds), text);
}

TEST(JobLogLines, JoinTheirPiecesWithoutSeparators) {
  EXPECT_EQ(organize_separator_line(), std::string(80, '='));
  EXPECT_EQ(organize_start_line("deepseek", "deepseek-chat", "https://api.example", "10"),
            "[整理任务-开始] 在线模型=deepseek, 模型=deepseek-chat, API地址=https://api.example, 线程=10");
  EXPECT_EQ(resume_skipped_line(3), "[断点续传] 跳过已处理 3 个文件");
  EXPECT_EQ(resume_remaining_line(0), "[断点续传] 剩余 0 个文件");
  EXPECT_EQ(checkpoint_start_failed_line("disk full"), "[Checkpoint] 初始化失败: disk full");
  EXPECT_EQ(resume_merge_failed_line("bad"), "[断点续传] 合并失败: bad");
  EXPECT_EQ(organize_finished_line(12.34, 5), "[整理任务-完成] 耗时=12.3秒, 分类数=5");
}

TEST(OrganizeRules, TemporaryNamesAndSpeedMode) {
  for (const char* name : {"~$report.docx", ".~lock.sheet.ods#", "~$"}) {
    EXPECT_TRUE(is_temporary_file_name(name)) << name;
  }
  for (const char* name : {"report~$.docx", "~report.docx", ".hidden", "$~x", ""}) {
    EXPECT_FALSE(is_temporary_file_name(name)) << name;
  }
  // Exactly 20 files is still outside speed mode; 21 is the first count inside.
  EXPECT_FALSE(speed_mode_applies(true, 20));
  EXPECT_TRUE(speed_mode_applies(true, 21));
  EXPECT_FALSE(speed_mode_applies(false, 1000));
}

TEST(ExistingCategoryNames, VisibleFoldersInListingOrderOrNoneAtAll) {
  const std::vector<FolderEntry> listing = {
      {"合同", true}, {".git", true}, {"notes.txt", false}, {"Invoices", true}, {".~x", false}};
  using Names = std::vector<std::string>;
  EXPECT_EQ(existing_category_names(listing, ListedNames::texts), (Names{"合同", "Invoices"}));
  EXPECT_EQ(existing_category_names({}, ListedNames::texts), Names{});
  // Bytes names fail the "." test as soon as a folder is judged; files are never tested.
  EXPECT_EQ(existing_category_names(listing, ListedNames::bytes), std::nullopt);
  // A listing of files alone gives an empty list, which callers can tell from no value.
  EXPECT_EQ(existing_category_names({{"a.txt", false}}, ListedNames::bytes), Names{});
  // Names under a file descriptor cannot be joined to it, so any entry fails.
  EXPECT_EQ(existing_category_names({{"a.txt", false}}, ListedNames::descriptor), std::nullopt);
  EXPECT_EQ(existing_category_names({}, ListedNames::descriptor), Names{});
}

}  // namespace
}  // namespace pipeline_driver
