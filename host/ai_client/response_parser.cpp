/*
 * Extracts the answer, or a readable problem, from a chat service's JSON body. Parsing runs
 * without exceptions, and each shape is checked before it is read, so malformed input ends in a
 * problem text or a plain excerpt. Stripping reasoning blocks is a separate step that the parser
 * does not call.
 */
#include "host/ai_client/response_parser.h"

#include <nlohmann/json.hpp>

#include "host/ai_client/ascii_text.h"
#include "lib/common/utf8_text.h"

namespace ai_client {
namespace {

using nlohmann::json;

// Content may be a string or, on some servers, a list of typed parts.
std::optional<std::string> content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (!content.is_array()) return std::nullopt;
  std::string text;
  // Tells an empty text part, which is an answer, from a list without any text part, which is not.
  // ["Hel", {"text": "lo"}] gives "Hello".
  bool found = false;
  for (const json& part : content) {
    if (part.is_string()) {
      text += part.get<std::string>();
      found = true;
    } else if (part.is_object() && part.contains("text") && part["text"].is_string()) {
      text += part["text"].get<std::string>();
      found = true;
    }
  }
  if (!found) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> parse_chat_completion(std::string_view body, std::string& problem) {
  const json document = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    problem = "response is not JSON: " + shorten_utf8(trim_blanks(body), 120);
    return std::nullopt;
  }
  // The document is const, and operator[] on a const object must not be given a missing key, so
  // contains() has to come first.
  if (!document.is_object() || !document.contains("choices") || !document["choices"].is_array() ||
      document["choices"].empty()) {
    if (document.is_object() && document.contains("error")) {
      problem = "response carries an error: " + provider_error_message(body);
    } else {
      problem = "response has no choices";
    }
    return std::nullopt;
  }
  const json& choice = document["choices"][0];
  if (choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
      choice["message"].contains("content")) {
    // Null content, or a list without text, does not fail yet; the legacy field below is tried
    // next.
    if (auto text = content_text(choice["message"]["content"])) return text;
  }
  if (choice.is_object() && choice.contains("text")) {  // legacy completion shape
    if (auto text = content_text(choice["text"])) return text;
  }
  problem = "response has no answer text";
  return std::nullopt;
}

std::string provider_error_message(std::string_view body) {
  const json document = json::parse(body, nullptr, false);
  if (!document.is_discarded() && document.is_object()) {
    for (const char* key : {"error", "message", "detail", "msg"}) {
      // Earlier keys win, but one of an unusable shape is passed over: {"error": 5, "detail":
      // "bad"} gives "bad".
      if (!document.contains(key)) continue;
      const json& value = document[key];
      if (value.is_string()) return shorten_utf8(value.get<std::string>(), 300);
      if (value.is_object() && value.contains("message") && value["message"].is_string())
        return shorten_utf8(value["message"].get<std::string>(), 300);
    }
  }
  return shorten_utf8(trim_blanks(body), 200);
}

std::string strip_think_blocks(std::string text) {
  constexpr std::string_view kOpen = "<think>", kClose = "</think>";
  bool stripped = false;
  for (;;) {
    const size_t open = text.find(kOpen);
    const size_t close = text.find(kClose);
    if (close == std::string::npos) {
      // An opening tag never closed: the whole rest is reasoning that was cut off.
      if (open != std::string::npos) {
        text.erase(open);
        stripped = true;
      }
      break;
    }
    // A closing tag with no opening tag before it removes everything from the start: "x</think>y"
    // becomes "y". Each pass erases one closing tag, so the loop ends.
    const size_t start = (open != std::string::npos && open < close) ? open : 0;
    text.erase(start, close + kClose.size() - start);
    stripped = true;
  }
  // Text without any tag is returned as it came, outer blanks included.
  return stripped ? std::string(trim_blanks(text)) : text;
}

std::string shorten_utf8(std::string_view text, std::size_t max_code_points) {
  const std::string_view kept = utf8::first_code_points(text, max_code_points);
  // The dots come on top of the limit: "abcdef" cut to 4 gives "abcd...".
  return kept.size() == text.size() ? std::string(text) : std::string(kept) + "...";
}

}  // namespace ai_client
