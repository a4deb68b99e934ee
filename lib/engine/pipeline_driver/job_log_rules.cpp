/*
 * Builds log and message texts by putting the given values between fixed labels, with no state and
 * no logging of its own. Text arguments go in unchanged, and counts pass through std::to_string.
 * The finishing line takes its time from format_elapsed_seconds, so both show the same rounding.
 */
#include "lib/engine/pipeline_driver/job_log_rules.h"

#include <cstdio>

#include "lib/engine/pipeline_driver/driver_text.h"

namespace pipeline_driver {

std::string organize_separator_line() { return std::string(80, '='); }

std::string organize_start_line(std::string_view online_model, std::string_view model,
                                std::string_view api_base, std::string_view max_worker) {
  return joined({"[整理任务-开始] 在线模型=", online_model, ", 模型=", model, ", API地址=", api_base,
                 ", 线程=", max_worker});
}

std::string folder_organize_start_line(std::string_view online_model, std::string_view model,
                                       std::string_view api_base) {
  return joined({"[文件夹整理-开始] 在线模型=", online_model, ", 模型=", model, ", API地址=", api_base});
}

std::string resume_skipped_line(std::size_t skipped_count) {
  // The temporary from std::to_string lives until the end of the full expression, long enough for
  // joined to read it.
  return joined({"[断点续传] 跳过已处理 ", std::to_string(skipped_count), " 个文件"});
}

std::string resume_remaining_line(long long remaining_count) {
  return joined({"[断点续传] 剩余 ", std::to_string(remaining_count), " 个文件"});
}

std::string checkpoint_start_failed_line(std::string_view error_text) {
  return joined({"[Checkpoint] 初始化失败: ", error_text});
}

std::string resume_merge_failed_line(std::string_view error_text) {
  return joined({"[断点续传] 合并失败: ", error_text});
}

std::string format_elapsed_seconds(double seconds) {
  char buffer[64];
  // Rounds to one decimal, so 59.96 becomes "60.0". snprintf cuts a result too long for the buffer
  // instead of writing past it. The decimal mark follows the C locale.
  std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
  return buffer;
}

std::string organize_finished_line(double elapsed_seconds, long long category_count) {
  return joined({"[整理任务-完成] 耗时=", format_elapsed_seconds(elapsed_seconds), "秒, 分类数=",
                 std::to_string(category_count)});
}

std::string batch_rename_started_message(long long file_count) {
  return joined({"开始批量重命名 ", std::to_string(file_count), " 个文件"});
}

}  // namespace pipeline_driver
