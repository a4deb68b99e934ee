#pragma once
// The per-file status texts of a batch rename. Plain C++.
#include <optional>
#include <string>
#include <string_view>

namespace pipeline_driver {

enum class StatusLanguage { chinese, english };

// Status texts are Chinese only for the exact option text "chinese"; any other text
// ("Chinese" included) and any value that is not a text give English.
StatusLanguage status_language_of(const std::string* language_option);

// What the completion callback knows about a file the renamer answered for.
struct RenamedFileStatus {
  bool succeeded;            // the renamer's status equals "success"
  bool name_changed;         // the new name differs from the original name
  std::string_view new_name;
  std::string_view error_text;  // the renamer's error in its plain text form
};

// The new name itself, "未更改"/"No change", or "失败: "/"Failed: " with the error text.
std::string renamed_file_status_text(const RenamedFileStatus& status, StatusLanguage language);

// For a work item that failed, timed out or returned nothing: "Error: " and the plain text
// form of the pool's error, or "Unknown error" when the pool gave no error (absent, empty or
// otherwise false). The same in both languages.
std::string failed_item_status_text(std::optional<std::string_view> pool_error_text);

inline constexpr std::string_view kUnknownErrorText = "Unknown error";

}  // namespace pipeline_driver
