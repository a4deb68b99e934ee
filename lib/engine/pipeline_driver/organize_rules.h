#pragma once
// Small decisions of the file organisation run. Plain C++.
#include <string_view>

namespace pipeline_driver {

// Office lock and temporary files ("~$report.docx", ".~lock.sheet.ods#") are answered without
// asking the model.
bool is_temporary_file_name(std::string_view file_name);

// Speed mode is on for an online model with more than 20 files left to work.
bool speed_mode_applies(bool online_model_chosen, long long files_to_work);

}  // namespace pipeline_driver
