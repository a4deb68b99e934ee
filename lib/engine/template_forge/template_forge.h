#pragma once
// Prompt templates: every prompt pair the engine sends to a model.
#include <string>
#include <utility>

namespace template_forge {
using PromptPair = std::pair<std::string, std::string>;
}
