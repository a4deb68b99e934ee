/*
 * Judges a file temporary by its first two characters alone, and applies speed mode above a strict
 * threshold.
 */
#include "lib/engine/pipeline_driver/organize_rules.h"

namespace pipeline_driver {

bool is_temporary_file_name(std::string_view file_name) {
  return file_name.starts_with("~$") || file_name.starts_with(".~");
}

bool speed_mode_applies(bool online_model_chosen, long long files_to_work) {
  return online_model_chosen && files_to_work > 20;
}

}  // namespace pipeline_driver
