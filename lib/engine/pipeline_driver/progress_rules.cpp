#include "lib/engine/pipeline_driver/progress_rules.h"

#include <algorithm>
#include <cmath>

namespace pipeline_driver {
namespace {
constexpr double kDisplayCap = 95.0;

// The operations are done in the order the host interpreter would do them, so that every
// rounding step gives the same value.
int truncated_capped(double value) { return static_cast<int>(std::min(std::trunc(value), kDisplayCap)); }
}  // namespace

std::optional<int> file_progress_display(double processed, long long total) {
  if (total == 0) return std::nullopt;
  const double raw = std::trunc(processed / static_cast<double>(total) * 100.0);
  return truncated_capped(raw * 0.95);
}

int folder_progress_display(long long processed, long long total) {
  if (total <= 0) return 0;
  return truncated_capped(static_cast<double>(processed) / static_cast<double>(total) * 95.0);
}

}  // namespace pipeline_driver
