#pragma once
// Reading the model's answer to a rule refinement request.
#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace pipeline_driver {

// The first span from an opening brace to the first closing brace after it, line breaks
// included. A nested object is therefore cut at its inner closing brace, and the cut span
// then fails to parse: the model is asked for a flat object.
std::optional<std::string_view> find_reply_object(std::string_view reply);

// The span parsed as JSON; a malformed span throws nlohmann::json::parse_error.
nlohmann::json parse_reply_object(std::string_view span);

// Dimensions that can only be told apart by reading a file's content; exact names.
bool is_content_dimension(std::string_view dimension);

}  // namespace pipeline_driver
