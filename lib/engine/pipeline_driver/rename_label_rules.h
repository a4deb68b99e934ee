#pragma once
// Cleaning of a proposed file name: label prefixes that a model may write in front of the
// name ("文件名：", "Filename: ", ...) are removed. Plain C++; safe to call from any thread.
#include <string>
#include <string_view>

namespace pipeline_driver {

// Removes, in a fixed order and each at most once, the leading labels 文件名, 新文件名, 输出,
// Filename, Output and Name (letter case ignored) followed by a colon of either width and
// white space. A "文件名:" label still present further in leaves only the text after its last
// occurrence. The result has white space stripped from both ends. Input and output are UTF-8.
std::string strip_name_labels(std::string_view proposed_name);

}  // namespace pipeline_driver
