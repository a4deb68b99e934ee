#include "lib/engine/renamer/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <stdexcept>

#include "lib/engine/renamer/pattern.h"

namespace renamer {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

const Pattern& leading_white_space() {
  static const Pattern pattern("^\\s+");
  return pattern;
}

const Pattern& one_white_space() {
  static const Pattern pattern("\\s");
  return pattern;
}

std::size_t previous_code_point(std::string_view text, std::size_t end) {
  std::size_t at = end - 1;
  while (at > 0 && is_continuation(text[at])) --at;
  return at;
}

enum class Mapping { lower, upper };

std::string map_case(std::string_view text, Mapping mapping) {
  std::string out;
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

std::size_t code_point_count(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += is_continuation(byte) ? 0 : 1;
  return count;
}

std::string_view first_code_points(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string_view drop_last_code_points(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  for (std::size_t i = 0; i < count && end > 0; ++i) end = previous_code_point(text, end);
  return text.substr(0, end);
}

std::string_view strip_white_space(std::string_view text) {
  if (auto lead = leading_white_space().match_at(text, 0)) text.remove_prefix(lead->whole.end);
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = previous_code_point(text, end);
    auto space = one_white_space().match_at(text.substr(0, end), start);
    if (!space) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view strip_ascii(std::string_view text, std::string_view characters) {
  std::size_t begin = text.find_first_not_of(characters);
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
