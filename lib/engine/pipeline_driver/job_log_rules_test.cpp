/*
 * Pins the exact wording of the job log lines, and also covers plain rules used beside them:
 * temporary file names, the speed mode threshold and the masking of keys. The tests share no state
 * and compare complete results, so changing a label or a separator fails here.
 */
#include "lib/engine/pipeline_driver/job_log_rules.h"

#include <gtest/gtest.h>

#include "lib/engine/pipeline_driver/organize_rules.h"
#include "lib/engine/pipeline_driver/driver_text.h"

namespace pipeline_driver {
namespace {

TEST(ElapsedSeconds, HasOneDecimal) {
  // 12.25 is exact in binary and lies halfway, so it goes to the even digit, 12.2. 59.96 carries
  // over to 60.0, and 0.04 drops to 0.0.
  const std::pair<double, const char*> cases[] = {
      {12.34, "12.3"}, {12.36, "12.4"}, {0.0, "0.0"}, {0.04, "0.0"}, {12.25, "12.2"},
      {59.96, "60.0"}, {3600.5, "3600.5"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_elapsed_seconds(seconds), text);
}

TEST(JobLogLines, JoinTheirPiecesWithoutSeparators) {
  EXPECT_EQ(organize_separator_line(), std::string(80, '='));
  EXPECT_EQ(organize_start_line("deepseek", "deepseek-chat", "https://api.example", "10"),
            "[整理任务-开始] 在线模型=deepseek, 模型=deepseek-chat, API地址=https://api.example, 线程=10");
  EXPECT_EQ(folder_organize_start_line("None", "m", "u"),
            "[文件夹整理-开始] 在线模型=None, 模型=m, API地址=u");
  EXPECT_EQ(resume_skipped_line(3), "[断点续传] 跳过已处理 3 个文件");
  // A zero count still gives a complete line.
  EXPECT_EQ(resume_remaining_line(0), "[断点续传] 剩余 0 个文件");
  EXPECT_EQ(checkpoint_start_failed_line("disk full"), "[Checkpoint] 初始化失败: disk full");
  EXPECT_EQ(resume_merge_failed_line("bad"), "[断点续传] 合并失败: bad");
  EXPECT_EQ(organize_finished_line(12.34, 5), "[整理任务-完成] 耗时=12.3秒, 分类数=5");
  EXPECT_EQ(batch_rename_started_message(0), "开始批量重命名 0 个文件");
}

TEST(OrganizeRules, TemporaryNamesAndSpeedMode) {
  for (const char* name : {"~$report.docx", ".~lock.sheet.ods#", "~$"}) {
    EXPECT_TRUE(is_temporary_file_name(name)) << name;
  }
  // The marks count only at the start of the name: "report~$.docx" has one further in, and
  // "~report.docx" has only half of it.
  for (const char* name : {"report~$.docx", "~report.docx", ".hidden", "$~x", ""}) {
    EXPECT_FALSE(is_temporary_file_name(name)) << name;
  }
  // The limit is exclusive: 20 is not enough, 21 is, and no number helps when the flag is off.
  EXPECT_FALSE(speed_mode_applies(true, 20));
  EXPECT_TRUE(speed_mode_applies(true, 21));
  EXPECT_FALSE(speed_mode_applies(false, 1000));
}

TEST(MaskSecrets, HidesEveryOccurrenceOfEveryKey) {
  EXPECT_EQ(mask_secrets("401 for sk-abc and sk-abc", {"sk-abc"}), "401 for *** and ***");
  // The longer key is masked whole even when a shorter one is part of it.
  EXPECT_EQ(mask_secrets("key sk-abcdef", {"sk-abc", "sk-abcdef"}), "key ***");
  // An empty key must be passed over, since it would match at every position.
  EXPECT_EQ(mask_secrets("nothing here", {"", "zz"}), "nothing here");
  // A key that the mask itself would spell again does not loop.
  EXPECT_EQ(mask_secrets("a*b", {"*"}), "a***b");
}

}  // namespace
}  // namespace pipeline_driver
