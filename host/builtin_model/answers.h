#pragma once
// One answer builder per prompt kind; each returns exactly the text format its prompt asks for.
#include <nlohmann/json.hpp>

#include <string>

#include "host/builtin_model/prompt_reader.h"

namespace builtin_model {

// The text of a JSON answer; bytes of the prompt that are not UTF-8 become U+FFFD.
std::string json_answer(const nlohmann::json& value);

std::string answer_file_classification(const PromptFacts& facts);    // {"category", "subcategory", "confidence"}
std::string answer_folder_classification(const PromptFacts& facts);  // the same object
std::string answer_rename(const PromptFacts& facts);                 // a bare file name
std::string answer_match(const PromptFacts& facts);                  // one listed name or the no-match answer
std::string answer_refinement(const PromptFacts& facts);             // {"refined_prompt", "classification_dimension", "needs_content"}
std::string answer_aggregation(const PromptFacts& facts);            // {"aggregation_plan": {...}}
std::string answer_unknown(const PromptFacts& facts);

}  // namespace builtin_model
