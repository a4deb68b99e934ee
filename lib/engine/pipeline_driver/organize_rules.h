#pragma once
// The plain rules of the file organisation run (organize_run.cpp): which files skip the
// model, when speed mode applies, the progress shown, and the texts of the run's log lines.
// Values arrive in their plain text form. Plain C++; header-only.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/engine/pipeline_driver/driver_text.h"
#include "lib/engine/pipeline_driver/path_rules.h"

namespace pipeline_driver {

// Office lock and temporary files ("~$report.docx", ".~lock.sheet.ods#") are answered without
// asking the model.
inline bool is_temporary_file_name(std::string_view file_name) {
  return file_name.starts_with("~$") || file_name.starts_with(".~");
}

// Speed mode is on for an online model with more than 20 files left to work.
inline bool speed_mode_applies(bool online_model_chosen, long long files_to_work) {
  return online_model_chosen && files_to_work > 20;
}

// The display value after `processed` of `total` files, or none when `total` is 0 (nothing
// is emitted then): the integer part of processed/total*100, scaled by 0.95 and truncated
// again, at most 95. The bar holds at 95 until the run's closing steps are done and the
// run itself emits 100. The operations are done in the order the host interpreter would
// do them, so that every rounding step gives the same value.
inline std::optional<int> file_progress_display(double processed, long long total) {
  if (total == 0) return std::nullopt;
  const double raw = std::trunc(processed / static_cast<double>(total) * 100.0);
  return static_cast<int>(std::min(std::trunc(raw * 0.95), 95.0));
}

// How the output folder was given, which decides what its listing offers, as with the
// host interpreter's own listing: a text lists text names; bytes list bytes names, which
// the "." test refuses; a file descriptor lists names that cannot be joined to it.
enum class ListedNames { texts, bytes, descriptor };

// The existing categories a run offers the classifier: from the output folder's listing,
// the folders whose names do not begin with ".", in listing order. None at all when the
// names cannot be judged: a folder among bytes names, any entry under a file descriptor.
inline std::optional<std::vector<std::string>> existing_category_names(
    const std::vector<FolderEntry>& entries, ListedNames names) {
  std::vector<std::string> categories;
  for (const FolderEntry& entry : entries) {
    if (names == ListedNames::descriptor) return std::nullopt;
    if (!entry.is_folder) continue;
    if (names == ListedNames::bytes) return std::nullopt;
    if (!entry.name.starts_with('.')) categories.push_back(entry.name);
  }
  return categories;
}

// The line of 80 "=" that opens a run in the log.
inline std::string organize_separator_line() { return std::string(80, '='); }

inline std::string organize_start_line(std::string_view online_model, std::string_view model,
                                       std::string_view api_base, std::string_view max_worker) {
  return joined({"[整理任务-开始] 在线模型=", online_model, ", 模型=", model, ", API地址=", api_base,
                 ", 线程=", max_worker});
}

inline std::string resume_skipped_line(std::size_t skipped_count) {
  return joined({"[断点续传] 跳过已处理 ", std::to_string(skipped_count), " 个文件"});
}

inline std::string resume_remaining_line(long long remaining_count) {
  return joined({"[断点续传] 剩余 ", std::to_string(remaining_count), " 个文件"});
}

inline std::string checkpoint_start_failed_line(std::string_view error_text) {
  return joined({"[Checkpoint] 初始化失败: ", error_text});
}

inline std::string resume_merge_failed_line(std::string_view error_text) {
  return joined({"[断点续传] 合并失败: ", error_text});
}

// Elapsed seconds in fixed-point notation with one decimal (12.34 gives "12.3").
inline std::string format_elapsed_seconds(double seconds) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", seconds);
  return buffer;
}

inline std::string organize_finished_line(double elapsed_seconds, long long category_count) {
  return joined({"[整理任务-完成] 耗时=", format_elapsed_seconds(elapsed_seconds), "秒, 分类数=",
                 std::to_string(category_count)});
}

}  // namespace pipeline_driver
