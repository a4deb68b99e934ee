#pragma once
// The plain rules of rule refinement (rule_refinement.cpp): reading the model's answer.
// Plain C++; header-only.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace pipeline_driver {

// The first span from an opening brace to the first closing brace after it, line breaks
// included. A nested object is therefore cut at its inner closing brace, and the cut span
// then fails to parse: the model is asked for a flat object.
inline std::optional<std::string_view> find_reply_object(std::string_view reply) {
  size_t open = reply.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = reply.find('}', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return reply.substr(open, close - open + 1);
}

// The span parsed as JSON; a malformed span throws nlohmann::json::parse_error.
inline nlohmann::json parse_reply_object(std::string_view span) {
  return nlohmann::json::parse(span);
}

// Dimensions that can only be told apart by reading a file's content; exact names.
inline bool is_content_dimension(std::string_view dimension) {
  constexpr std::array<std::string_view, 5> kContentDimensions = {
      "content", "address", "organization", "author", "project"};
  return std::find(kContentDimensions.begin(), kContentDimensions.end(), dimension) !=
         kContentDimensions.end();
}

}  // namespace pipeline_driver
