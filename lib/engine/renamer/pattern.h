#pragma once
// A PCRE2 regular expression in UTF mode with Unicode properties: "\s" is Unicode white
// space, "\d" any Unicode decimal digit, caseless matching follows Unicode case folding,
// and "^" anchors at the start of the whole text only.
//
// Thread safety: a Pattern is immutable once built and may be shared by any number of
// threads; every matching call allocates its own match data.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace renamer {

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Match {
  Span whole;
  std::optional<Span> first_group;  // absent when the pattern has no group or it did not take part
};

class Pattern {
 public:
  enum class Case { sensitive, ignored };

  // Throws std::invalid_argument with PCRE2's message when the expression does not compile.
  explicit Pattern(std::string_view expression, Case letter_case = Case::sensitive);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match that starts at byte offset `from` or later.
  std::optional<Match> find(std::string_view text, std::size_t from = 0) const;
  // A match that starts exactly at byte offset `at`.
  std::optional<Match> match_at(std::string_view text, std::size_t at) const;
  bool is_found_in(std::string_view text) const { return find(text).has_value(); }

  // Every match replaced by `replacement` (taken literally).
  std::string replace_all(std::string_view text, std::string_view replacement) const;
  // The piece after the last match (the last piece of a split), or the whole text.
  std::string_view after_last_match(std::string_view text) const;

 private:
  class MatchData;
  std::optional<Match> run(std::string_view text, std::size_t offset, bool anchored,
                           MatchData& data) const;

  pcre2_real_code_8* code_ = nullptr;
};

}  // namespace renamer
