#pragma once
// A compiled PCRE2 pattern with Unicode classes, for the rules' few text searches.
// Thread safety: `search` may be called from any thread; each call has its own match data.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builtin_model {

class Pattern {
 public:
  explicit Pattern(std::string_view expression, bool ignore_case = false);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Groups of the first match (group 0 the whole match; an unset group is empty).
  std::optional<std::vector<std::string>> search(std::string_view subject) const;
  // Every non-overlapping match's groups, at most `limit`.
  std::vector<std::vector<std::string>> search_all(std::string_view subject, std::size_t limit) const;

 private:
  void* code_;  // pcre2_code_8*
};

}  // namespace builtin_model
