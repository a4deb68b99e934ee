#pragma once
// The plain rules of the folder organisation run (folder_organize_run.cpp): the progress
// shown and the run's opening log line. Plain C++; header-only.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "lib/engine/pipeline_driver/driver_text.h"

namespace pipeline_driver {

// The integer part of processed/total*95, at most 95 (0 when `total` is not positive,
// which the run never asks for). The bar holds at 95 until the run emits 100.
inline int folder_progress_display(long long processed, long long total) {
  if (total <= 0) return 0;
  const double scaled = static_cast<double>(processed) / static_cast<double>(total) * 95.0;
  return static_cast<int>(std::min(std::trunc(scaled), 95.0));
}

inline std::string folder_organize_start_line(std::string_view online_model,
                                              std::string_view model, std::string_view api_base) {
  return joined({"[文件夹整理-开始] 在线模型=", online_model, ", 模型=", model, ", API地址=", api_base});
}

}  // namespace pipeline_driver
