#pragma once
// The built-in offline model. It is a deterministic rules engine, not a language model:
// it recognises each prompt kind the template module builds (file and folder
// classification, rename, matching to existing categories, rule refinement, category
// aggregation) by the fixed phrases of that prompt, reads the facts out of it and answers in
// the format and language the prompt asks for. No download, no model file, no state.
//
// Thread safety: `answer` is a pure function and may be called from any thread.
#include <string>
#include <string_view>

namespace builtin_model {

std::string answer(std::string_view system_prompt, std::string_view user_prompt);

}  // namespace builtin_model
