#pragma once
// One chat message as the OpenAI-style chat API carries it.
#include <string>

namespace ai_client {

struct ChatMessage {
  std::string role;     // "system", "user" or "assistant"
  std::string content;  // UTF-8 text
};

}  // namespace ai_client
