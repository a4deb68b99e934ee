#pragma once
// The texts of the jobs' log lines and operation-log messages. Values arrive already in their
// plain text form; the pieces are joined without separators. Plain C++.
#include <cstddef>
#include <string>
#include <string_view>

namespace pipeline_driver {

// The line of 80 "=" that opens a file organisation run in the log.
std::string organize_separator_line();

std::string organize_start_line(std::string_view online_model, std::string_view model,
                                std::string_view api_base, std::string_view max_worker);
std::string folder_organize_start_line(std::string_view online_model, std::string_view model,
                                       std::string_view api_base);

std::string resume_skipped_line(std::size_t skipped_count);
std::string resume_remaining_line(long long remaining_count);
std::string checkpoint_start_failed_line(std::string_view error_text);
std::string resume_merge_failed_line(std::string_view error_text);

// Elapsed seconds in fixed-point notation with one decimal (12.34 gives "12.3").
std::string format_elapsed_seconds(double seconds);
std::string organize_finished_line(double elapsed_seconds, long long category_count);

// The operation-log message that opens a batch rename.
std::string batch_rename_started_message(long long file_count);

}  // namespace pipeline_driver
