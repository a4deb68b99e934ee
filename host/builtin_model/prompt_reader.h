#pragma once
// Recognises which of the system's prompt kinds a (system, user) pair is, in which
// language, and pulls out the facts the rules need. Recognition keys on the fixed
// phrases each prompt template carries, so any prompt of the same shape is understood.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace builtin_model {

enum class PromptKind {
  kClassifyFile,    // file classification, default or custom rule
  kClassifyFolder,  // one folder from its name and summary
  kRename,          // a new name from the content (default or custom rule)
  kMatchExisting,   // one name of a given list, or the no-match answer
  kRefineRule,      // refine a user's classification rule into JSON
  kAggregate,       // merge category names into an aggregation plan
  kUnknown,
};

enum class Language { kChinese, kEnglish };

struct PromptFacts {
  PromptKind kind = PromptKind::kUnknown;
  Language language = Language::kChinese;
  std::string filename;   // file or folder name as the prompt shows it
  std::string extension;  // ".pdf"; from the prompt or the file name
  std::string content;    // content, image description, folder summary or analysis text
  std::string rule;       // user's classification, naming or matching rule; empty: none
  std::string dimension;  // "type", "time" or empty, as a refined classification prompt marks it
  bool is_image = false;
  std::vector<std::string> categories;  // existing categories, match candidates or names to merge
  int max_count = 8;                    // aggregation limit
  std::map<std::string, std::string> metadata;  // "created", "modified", "size"
};

PromptFacts read_prompt(std::string_view system_prompt, std::string_view user_prompt);

// The extension of a file name (".pdf", lower case), or empty.
std::string extension_of(std::string_view filename);

}  // namespace builtin_model
