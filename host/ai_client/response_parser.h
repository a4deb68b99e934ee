#pragma once
// Reading what an OpenAI-compatible chat service sends back.
#include <optional>
#include <string>
#include <string_view>

namespace ai_client {

// The answer text of a chat completion body, or nullopt with `problem` set when the body is
// not JSON, has no choices, or carries no text.
std::optional<std::string> parse_chat_completion(std::string_view body, std::string& problem);

// The provider's own error message from an error body ({"error": {"message": ...}},
// {"error": "..."}, {"message": ...}, {"detail": ...}); otherwise the body's start as plain text.
std::string provider_error_message(std::string_view body);

// Removes every <think>...</think> block a reasoning model puts before its answer, and an
// unterminated leading one's closing part ("...</think>answer"), then trims the answer.
std::string strip_think_blocks(std::string text);

// At most `max_code_points` code points of UTF-8 `text`, "..." appended when cut.
std::string shorten_utf8(std::string_view text, std::size_t max_code_points);

}  // namespace ai_client
