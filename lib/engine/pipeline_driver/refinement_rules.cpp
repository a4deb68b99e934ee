/*
 * Cuts the first braced span out of a model's reply, parses it as JSON and recognises the
 * dimensions that need file content.
 */
#include "lib/engine/pipeline_driver/refinement_rules.h"

#include <algorithm>
#include <array>

namespace pipeline_driver {
namespace {
constexpr std::array<std::string_view, 5> kContentDimensions = {
    "content", "address", "organization", "author", "project"};
}

std::optional<std::string_view> find_reply_object(std::string_view reply) {
  size_t open = reply.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  size_t close = reply.find('}', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Both braces are kept: in `ok {"a":1}.` they sit at 3 and 9, giving 7 characters. The view
  // points into the caller's text, which must outlive it.
  return reply.substr(open, close - open + 1);
}

nlohmann::json parse_reply_object(std::string_view span) { return nlohmann::json::parse(span); }

bool is_content_dimension(std::string_view dimension) {
  return std::find(kContentDimensions.begin(), kContentDimensions.end(), dimension) !=
         kContentDimensions.end();
}

}  // namespace pipeline_driver
