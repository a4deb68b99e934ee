/*
 * Appends file facts to the user's naming rule, but only those the rule speaks of. Keyword
 * searches on the rule choose the entries, which are collected in a fixed order (dates, type,
 * size) and joined into one bracketed note after a blank line. The language picks the labels, not
 * the keywords: words of both languages are searched in each case.
 */
#include <array>
#include <vector>

#include "lib/engine/renamer/renamer.h"
#include "lib/engine/renamer/unicode_text.h"

namespace renamer {
namespace {

struct MetadataLabels {
  std::string_view modified_date;
  std::string_view created_date;
  std::string_view file_type;
  std::string_view file_size;
  std::string_view header;
};

constexpr MetadataLabels kEnglishLabels = {"Modified date", "Created date", "File type",
                                           "File size", "File metadata"};
constexpr MetadataLabels kChineseLabels = {"文件修改日期", "文件创建日期", "文件类型",
                                           "文件大小", "文件元数据"};

// Matched as written: "Time" is not "time".
constexpr std::array<std::string_view, 6> kDateWords = {"日期", "时间", "date",
                                                         "time", "修改日期", "创建日期"};

// A plain substring search, so "update" counts as well.
bool mentions_date(std::string_view rule) {
  for (std::string_view word : kDateWords) {
    if (contains(rule, word)) return true;
  }
  return false;
}

// Without a blank `find` gives npos and the whole timestamp is returned: "20240402" stays as it
// is.
std::string_view date_part(std::string_view timestamp) {
  return timestamp.substr(0, timestamp.find(' '));
}

void add_entry(std::vector<std::string>& entries, std::string_view label,
               std::string_view value) {
  std::string entry(label);
  entry += '=';
  entry += value;
  entries.push_back(std::move(entry));
}

}  // namespace

std::string build_enhanced_prompt(std::string_view custom_prompt, Language language,
                                  std::string_view file_path, const PromptMetadata& metadata) {
  std::string base_prompt(custom_prompt);
  // An empty rule stays empty even when metadata is present.
  if (metadata.empty || base_prompt.empty()) return base_prompt;

  const MetadataLabels& labels =
      language == Language::english ? kEnglishLabels : kChineseLabels;
  std::string lowered = to_lower(base_prompt);
  std::vector<std::string> entries;
  // Searches the rule as written, unlike the type and size tests, which also look at the lowered
  // copy.
  if (mentions_date(base_prompt)) {
    std::string_view modified = date_part(metadata.modified);
    std::string_view created = date_part(metadata.created);
    if (!modified.empty()) add_entry(entries, labels.modified_date, modified);
    if (!created.empty()) add_entry(entries, labels.created_date, created);
  }
  if (contains(base_prompt, "类型") || contains(lowered, "type")) {
    // Added even when the path has no extension, giving "File type=". The extension keeps its
    // written case, so Scan.PDF gives .PDF.
    add_entry(entries, labels.file_type, written_extension(file_path));
  }
  if (contains(base_prompt, "大小") || contains(lowered, "size")) {
    add_entry(entries, labels.file_size, metadata.size_mb + "MB");
  }
  // Reached without entries when no keyword matched, or when a date was asked for but both dates
  // are empty; no empty brackets are added then.
  if (entries.empty()) return base_prompt;

  std::string note = base_prompt + "\n\n[" + std::string(labels.header) + ": ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) note += ", ";
    note += entries[i];
  }
  note += "]";
  return note;
}

}  // namespace renamer
