#include "host/builtin_model/builtin_model.h"

#include "host/builtin_model/answers.h"
#include "host/builtin_model/prompt_reader.h"

namespace builtin_model {

std::string json_answer(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string answer(std::string_view system_prompt, std::string_view user_prompt) {
  const PromptFacts facts = read_prompt(system_prompt, user_prompt);
  switch (facts.kind) {
    case PromptKind::kClassifyFile:
      return answer_file_classification(facts);
    case PromptKind::kClassifyFolder:
      return answer_folder_classification(facts);
    case PromptKind::kRename:
      return answer_rename(facts);
    case PromptKind::kMatchExisting:
      return answer_match(facts);
    case PromptKind::kRefineRule:
      return answer_refinement(facts);
    case PromptKind::kAggregate:
      return answer_aggregation(facts);
    case PromptKind::kUnknown:
      break;
  }
  return answer_unknown(facts);
}

}  // namespace builtin_model
