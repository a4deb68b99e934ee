/*
 * Words the status line of a batch rename, from the outcome and language for answered files and
 * from the pool's error for the rest.
 */
#include "lib/engine/pipeline_driver/rename_status_rules.h"

namespace pipeline_driver {

StatusLanguage status_language_of(const std::string* language_option) {
  return language_option != nullptr && *language_option == "chinese" ? StatusLanguage::chinese
                                                                     : StatusLanguage::english;
}

std::string renamed_file_status_text(const RenamedFileStatus& status, StatusLanguage language) {
  const bool chinese = language == StatusLanguage::chinese;
  // name_changed matters only after success; a failed file reaches the error text whatever that
  // flag says.
  if (status.succeeded && status.name_changed) return std::string(status.new_name);
  if (status.succeeded) return chinese ? "未更改" : "No change";
  return std::string(chinese ? "失败: " : "Failed: ") + std::string(status.error_text);
}

std::string failed_item_status_text(std::optional<std::string_view> pool_error_text) {
  // Only an absent text is replaced; an empty one is kept.
  return "Error: " + std::string(pool_error_text.value_or(kUnknownErrorText));
}

}  // namespace pipeline_driver
