#pragma once
// Puts a file, a folder or a category name into one of the expected categories: the certain
// rules first, then the embedding model (the file's cleaned name and text head against each
// category's examples, confidence from the margin), and the keyword rules when the model is
// not installed.
//
// Thread safety: every function may be called from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/builtin_model/expected_categories.h"

namespace builtin_model {

struct ExpectedGuess {
  Expected category = Expected::kDocuments;
  std::string subcategory_english, subcategory_chinese;  // empty: "general"
  double confidence = 0.6;
  std::string reason_english, reason_chinese;  // the deciding evidence, for the person reading the plan
};

ExpectedGuess classify_file(std::string_view filename, std::string_view extension, std::string_view content);
// A folder from its name and summary (which lists its files): the kind most of its files are.
ExpectedGuess classify_folder_items(std::string_view folder_name, std::string_view summary);

// The category a category or folder name stands for: by name, synonym, or (only when the
// model is sure) by meaning; nullopt when it stands for none of them.
std::optional<Expected> category_of_name(std::string_view name);

// Of `names`, the one that means `category` (an existing folder to reuse); nullopt if none.
std::optional<std::string> name_meaning(Expected category, const std::vector<std::string>& names);

// The cheap first stage, for a file the certain rules and the licence test leave: Documents
// when its name and text clearly show no more particular kind (no word of finance,
// contracts, records, papers, personal files or data in what the model would read, nor two
// further in the text's head; no table, figures or code), so the embedding model is not
// run; nullopt when the model has to choose.
std::optional<ExpectedGuess> first_stage_guess(std::string_view filename, std::string_view extension,
                                               std::string_view content);

// How many classifications of files and folders each stage decided so far in this process:
// the certain rules (and the keyword rules when the model is not installed), the first
// stage (the words a text carries leave one candidate), and the embedding model.
struct StageCounts {
  uint64_t rules = 0, first_stage = 0, model = 0;
};
StageCounts stage_counts();

// What the embedding model reads of a file: its name with separators as spaces, and the
// first words of its text. Short, because the cost grows with every token.
std::string evidence_of(std::string_view filename, std::string_view content);

}  // namespace builtin_model
