// Compiles a rules expression once, when the object is built, and runs it over later subjects. The
// compiled code is the only state and a search does not change it; search is search_all stopped
// after one match.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "host/builtin_model/pattern.h"

#include <pcre2.h>

#include <stdexcept>

namespace builtin_model {

Pattern::Pattern(std::string_view expression, bool ignore_case) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched; without it the match
  // would fail with an error.
  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (ignore_case ? PCRE2_CASELESS : 0);
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(), options, &error_code,
                        &error_offset, nullptr);
  if (code_ == nullptr) throw std::logic_error("bad rules pattern: " + std::string(expression));
}

Pattern::~Pattern() { pcre2_code_free(static_cast<pcre2_code*>(code_)); }

std::vector<std::vector<std::string>> Pattern::search_all(std::string_view subject, std::size_t limit) const {
  std::vector<std::vector<std::string>> matches;
  auto* code = static_cast<pcre2_code*>(code_);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  uint32_t capture_count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  PCRE2_SIZE offset = 0;
  while (matches.size() < limit && offset <= subject.size()) {
    const int count = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0, data,
                                  nullptr);
    // No match and a match error both end the loop, keeping what was found so far.
    if (count <= 0) break;
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data);
    std::vector<std::string> groups;
    for (int i = 0; i <= static_cast<int>(capture_count); ++i) {
      // count is one more than the highest group that took part, so later groups are filled in as
      // empty and each result has capture_count + 1 entries.
      if (i >= count || vector[2 * i] == PCRE2_UNSET) groups.emplace_back();
      else groups.emplace_back(subject.substr(vector[2 * i], vector[2 * i + 1] - vector[2 * i]));
    }
    matches.push_back(std::move(groups));
    // Left where it is, the offset would find the same empty match again. In "é" (two bytes) an
    // empty match at 0 moves it to 2, not 1.
    if (vector[1] == vector[0]) {
      // Step past an empty match by one whole character.
      offset = vector[1] + 1;
      while (offset < subject.size() && (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) ++offset;
    } else {
      offset = vector[1];
    }
  }
  pcre2_match_data_free(data);
  return matches;
}

std::optional<std::vector<std::string>> Pattern::search(std::string_view subject) const {
  auto matches = search_all(subject, 1);
  if (matches.empty()) return std::nullopt;
  return std::move(matches.front());
}

}  // namespace builtin_model
