#pragma once
// Progress arithmetic of the organisation jobs. Whole percentages; the bar holds at 95 until
// the job's closing steps are done and the job itself emits 100. Plain C++.
#include <optional>

namespace pipeline_driver {

// File organisation: the display value after `processed` of `total` files, or none when
// `total` is 0 (nothing is emitted then). The integer part of processed/total*100, scaled by
// 0.95 and truncated again, at most 95.
std::optional<int> file_progress_display(double processed, long long total);

// Folder organisation: the integer part of processed/total*95, at most 95 (0 when `total` is
// not positive, which the job never asks for).
int folder_progress_display(long long processed, long long total);

}  // namespace pipeline_driver
