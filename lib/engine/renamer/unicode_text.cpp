/*
 * Trims, cuts and case-maps UTF-8 text for the renamer. The trimming and cutting functions return
 * views into the caller's bytes, so those bytes must outlive the result, while the case functions
 * build a new string. White space is judged by two shared patterns, one for the run at the front
 * and one tried on single code points from the back.
 */
#include "lib/engine/renamer/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <stdexcept>

#include "lib/common/utf8_text.h"
#include "lib/engine/renamer/pattern.h"

namespace renamer {
namespace {

// Compiled on the first call and shared by later ones; C++ makes the initialisation of a local
// static thread-safe.
const Pattern& leading_white_space() {
  static const Pattern pattern("^\\s+");
  return pattern;
}

const Pattern& one_white_space() {
  static const Pattern pattern("\\s");
  return pattern;
}

enum class Mapping { lower, upper };

std::string map_case(std::string_view text, Mapping mapping) {
  std::string out;
  // Only a starting size: the sink appends to `out`, which grows if the mapping lengthens the
  // text.
  out.reserve(text.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules, whatever the process locale is.
  icu::StringPiece source(text.data(), static_cast<int32_t>(text.size()));
  if (mapping == Mapping::lower) {
    icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
  }
  if (U_FAILURE(status)) throw std::runtime_error(std::string("case mapping failed: ") +
                                                  u_errorName(status));
  return out;
}

}  // namespace

std::string_view drop_last_code_points(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  // Stopping at 0 lets a count larger than the text yield an empty view.
  for (std::size_t i = 0; i < count && end > 0; ++i) end = utf8::previous_code_point_start(text, end);
  return text.substr(0, end);
}

std::string_view strip_white_space(std::string_view text) {
  if (auto lead = leading_white_space().match_at(text, 0)) text.remove_prefix(lead->whole.end);
  std::size_t end = text.size();
  // Steps back one code point at a time until one is not white space. "a" plus a space plus U+3000
  // is 5 bytes, so `end` goes 5, 2, 1 and stops at "a".
  while (end > 0) {
    std::size_t start = utf8::previous_code_point_start(text, end);
    auto space = one_white_space().match_at(text.substr(0, end), start);
    if (!space) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view strip_ascii(std::string_view text, std::string_view characters) {
  std::size_t begin = text.find_first_not_of(characters);
  // Empty text, or text made up only of `characters`, ends here, so both positions below exist.
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(characters);
  return text.substr(begin, end - begin + 1);
}

std::string to_lower(std::string_view text) { return map_case(text, Mapping::lower); }
std::string to_upper(std::string_view text) { return map_case(text, Mapping::upper); }

bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

}  // namespace renamer
