#pragma once
// Prompt templates: the fixed template texts and the builders of every prompt pair
// (system prompt, user prompt) that the engine sends to a language model.
//
// Thread safety: every builder is a pure function of its arguments and of immutable
// constants, so any number of threads may call them at once without locking.
// Texts are UTF-8; lengths are counted in code points.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace template_forge {

using PromptPair = std::pair<std::string, std::string>;

// Fixed template texts (see template_texts.cpp).
extern const std::string_view kCnStandardCategories;
extern const std::string_view kCnCategoryTable;
extern const std::string_view kCnMergeRules;
extern const std::string_view kEnClassifyBase;
extern const std::string_view kCnJsonFormat;
extern const std::string_view kEnJsonFormat;
extern const std::string_view kCnRenameDoc;
extern const std::string_view kCnRenameImage;
extern const std::string_view kEnRenameDoc;
extern const std::string_view kEnRenameImage;
// Opening text + category table + blank line + merge rules + closing text, joined once.
const std::string& CnClassifyBase();

// Only the exact text "English" selects English; every other value selects Chinese.
bool IsChinese(std::string_view language);

// The refinement result as classification reads it: each field holds the text form of
// the stored value when the key exists, and std::nullopt when the key is missing.
struct RefinementInfo {
  std::optional<std::string> refined_prompt;
  std::optional<std::string> classification_dimension;
};

// File metadata shown at the end of rename prompts; an empty entry is left out.
struct FileMetadata {
  std::string created_date;
  std::string modified_date;
  std::string file_size;
};

// Which facts of a file a category match shows; a missing entry keeps its default
// (content shown, file name hidden).
struct ReferenceItems {
  std::optional<bool> content;
  std::optional<bool> filename;
};

// An empty text stands for "not given" wherever a builder asks whether a text is given;
// an empty list for a list that is absent or empty.
class TemplateForge {
 public:
  // File classification. A refinement result counts only together with a rule; pass
  // std::nullopt for an absent or empty result.
  static PromptPair classify(std::string_view language, std::string_view content,
                             std::string_view filename, std::string_view file_type = {},
                             std::string_view custom_prompt = {},
                             const std::optional<RefinementInfo>& refined_info = std::nullopt,
                             std::span<const std::string> existing_categories = {});
  static PromptPair classify_default(bool is_chinese, std::string_view content,
                                     std::string_view filename, std::string_view file_type,
                                     std::span<const std::string> existing_categories);
  static PromptPair classify_custom(bool is_chinese, std::string_view content,
                                    std::string_view filename, std::string_view file_type,
                                    std::string_view custom_prompt,
                                    const RefinementInfo& refined_info,
                                    std::span<const std::string> existing_categories);
  static PromptPair classify_simple_custom(bool is_chinese, std::string_view content,
                                           std::string_view filename,
                                           std::string_view file_type,
                                           std::string_view custom_prompt,
                                           std::span<const std::string> existing_categories);

  // Renaming. `file_extension` is accepted for the callers' convenience and never shown.
  static PromptPair rename(std::string_view language, std::string_view content,
                           std::string_view filename, std::string_view file_extension = {},
                           std::string_view custom_prompt = {},
                           const FileMetadata& metadata = {}, bool is_image = false);
  static PromptPair rename_default(bool is_chinese, std::string_view content,
                                   std::string_view filename, std::string_view file_extension,
                                   const FileMetadata& metadata, bool is_image);
  static PromptPair rename_custom(bool is_chinese, std::string_view content,
                                  std::string_view filename, std::string_view file_extension,
                                  std::string_view custom_prompt, const FileMetadata& metadata);

  // Folder classification and matching a file to existing categories.
  static PromptPair classify_folder(std::string_view language, std::string_view folder_name,
                                    std::string_view folder_summary = {},
                                    std::string_view custom_prompt = {});
  static PromptPair match_existing(std::string_view language, std::string_view content,
                                   std::span<const std::string> existing_categories,
                                   std::string_view custom_prompt = {},
                                   std::string_view filename = {},
                                   const ReferenceItems& reference_items = {});

  // Rule refinement and category aggregation.
  static PromptPair refine_user_prompt(std::string_view custom_prompt,
                                       std::string_view language = "Chinese");
  static PromptPair aggregate_categories(std::span<const std::string> categories,
                                         std::string_view language = "Chinese",
                                         long long max_count = 8);
};

}  // namespace template_forge
