#pragma once
// The plain rules of the batch rename run (rename_run.cpp): cleaning a proposed name,
// the per-file status texts and the operation-log message that opens the run. Plain C++;
// header-only; safe to call from any thread.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "lib/common/utf8_text.h"
#include "lib/engine/pipeline_driver/driver_text.h"

namespace pipeline_driver {

namespace name_labels {

// Letter case is ignored as the interpreter's case-insensitive matching does for the letters
// of the labels: ASCII pairs, and "i" also matches the Turkish dotted and dotless forms.
inline bool same_letter_ignoring_case(char32_t label_char, char32_t c) {
  if (c == label_char) return true;
  if (label_char >= 'a' && label_char <= 'z') {
    if (c == label_char - 'a' + 'A') return true;
    if (label_char == 'i') return c == 0x130 || c == 0x131;
  }
  return false;
}

// The length of "label, colon of either width, white space" at the start of text, or 0.
inline size_t leading_label_length(std::string_view text, std::u32string_view label) {
  size_t pos = 0;
  for (char32_t label_char : label) {
    if (pos >= text.size()) return 0;
    if (!same_letter_ignoring_case(label_char, utf8::next_code_point(text, pos))) return 0;
  }
  if (pos >= text.size()) return 0;
  const char32_t colon = utf8::next_code_point(text, pos);
  if (colon != U':' && colon != U'：') return 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!utf8::is_python_space(utf8::next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

// Labels in the order they are removed; the Latin ones are written in lower case.
inline constexpr std::array<std::u32string_view, 6> kLeading = {
    U"文件名", U"新文件名", U"输出", U"filename", U"output", U"name"};
inline constexpr std::array<std::string_view, 2> kInner = {"文件名：", "文件名:"};

}  // namespace name_labels

// Removes, in a fixed order and each at most once, the leading labels 文件名, 新文件名, 输出,
// Filename, Output and Name (letter case ignored) followed by a colon of either width and
// white space. A "文件名:" label still present further in leaves only the text after its last
// occurrence. The result has white space stripped from both ends. Input and output are UTF-8.
inline std::string strip_name_labels(std::string_view proposed_name) {
  std::string_view name = proposed_name;
  for (std::u32string_view label : name_labels::kLeading) {
    name.remove_prefix(name_labels::leading_label_length(name, label));
  }
  // A label further in: only the piece after its last occurrence is kept. Matches of the
  // label cannot overlap, so the last match is where the last occurrence of either form is.
  size_t piece_start = 0;
  for (std::string_view label : name_labels::kInner) {
    const size_t at = name.rfind(label);
    if (at != std::string_view::npos) piece_start = std::max(piece_start, at + label.size());
  }
  return std::string(utf8::strip_python_space(name.substr(piece_start)));
}

enum class StatusLanguage { chinese, english };

// Status texts are Chinese only for the exact option text "chinese"; any other text
// ("Chinese" included) and any value that is not a text give English.
inline StatusLanguage status_language_of(const std::string* language_option) {
  return language_option != nullptr && *language_option == "chinese" ? StatusLanguage::chinese
                                                                     : StatusLanguage::english;
}

// What the completion callback knows about a file the renamer answered for.
struct RenamedFileStatus {
  bool succeeded;            // the renamer's status equals "success"
  bool name_changed;         // the new name differs from the original name
  std::string_view new_name;
  std::string_view error_text;  // the renamer's error in its plain text form
};

// The new name itself, "未更改"/"No change", or "失败: "/"Failed: " with the error text.
inline std::string renamed_file_status_text(const RenamedFileStatus& status,
                                            StatusLanguage language) {
  const bool chinese = language == StatusLanguage::chinese;
  if (status.succeeded && status.name_changed) return std::string(status.new_name);
  if (status.succeeded) return chinese ? "未更改" : "No change";
  return std::string(chinese ? "失败: " : "Failed: ") + std::string(status.error_text);
}

inline constexpr std::string_view kUnknownErrorText = "Unknown error";

// For a work item that failed, timed out or returned nothing: "Error: " and the plain text
// form of the pool's error, or "Unknown error" when the pool gave no error (absent, empty or
// otherwise false). The same in both languages.
inline std::string failed_item_status_text(std::optional<std::string_view> pool_error_text) {
  return "Error: " + std::string(pool_error_text.value_or(kUnknownErrorText));
}

// The operation-log message that opens a batch rename.
inline std::string batch_rename_started_message(long long file_count) {
  return joined({"开始批量重命名 ", std::to_string(file_count), " 个文件"});
}

}  // namespace pipeline_driver
