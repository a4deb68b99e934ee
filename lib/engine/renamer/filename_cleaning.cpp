/*
 * Reduces a model's free-form answer to a usable file stem. Labels, quotes and the extension are
 * peeled off first, then a "no change" answer is detected, and last come the replacement of
 * forbidden characters, trimming and the length limit. Whenever nothing usable remains, the
 * original stem is returned as it was given, without cleaning.
 */
#include <array>
#include <memory>
#include <vector>

#include "lib/common/utf8_text.h"
#include "lib/engine/renamer/pattern.h"
#include "lib/engine/renamer/renamer.h"
#include "lib/engine/renamer/unicode_text.h"

namespace renamer {
namespace {

// Labels models put in front of an answer, removed in this order, each at most once.
constexpr std::array<std::string_view, 16> kPrefixExpressions = {
    "^文件名[：:]\\s*",      "^新文件名[：:]\\s*", "^输出[：:]\\s*",  "^结果[：:]\\s*",
    "^命名[：:]\\s*",        "^生成[：:]\\s*",     "^建议[：:]\\s*",  "^答案[：:]\\s*",
    "^文件[：:]\\s*",        "^名称[：:]\\s*",     "^Filename[：:]\\s*",
    "^New filename[：:]\\s*", "^Output[：:]\\s*",  "^Result[：:]\\s*", "^Name[：:]\\s*",
    "^File[：:]\\s*"};

// Compared with lowered text, so Latin phrases here must be in lower case.
constexpr std::array<std::string_view, 6> kNoChangePhrases = {
    "无需更改", "不需要更改", "保持原名", "no change", "keep original", "原文件名"};

struct CleaningPatterns {
  std::vector<std::unique_ptr<Pattern>> prefixes;
  Pattern chinese_label{"文件名[：:]"};
  Pattern latin_label{"Filename[：:]", Pattern::Case::ignored};
  Pattern forbidden{"[<>:\"/\\\\|?*]"};
  Pattern separators{"[_\\s]+"};

  CleaningPatterns() {
    for (std::string_view expression : kPrefixExpressions) {
      prefixes.push_back(std::make_unique<Pattern>(expression, Pattern::Case::ignored));
    }
  }
};

// Built once on first use, because compiling all the expressions for each answer would be
// wasteful.
const CleaningPatterns& patterns() {
  static const CleaningPatterns compiled;
  return compiled;
}

bool says_no_change(std::string_view name) {
  std::string lowered = to_lower(name);
  // A phrase anywhere in the name is enough: "NO CHANGE needed" also keeps the old stem.
  for (std::string_view phrase : kNoChangePhrases) {
    if (contains(lowered, phrase)) return true;
  }
  return false;
}

// Cuts up to two trailing copies of the extension, in any letter case.
std::string without_extension(std::string name, std::string_view file_ext) {
  if (file_ext.empty()) return name;
  const std::string forms[] = {std::string(file_ext), to_upper(file_ext)};
  // Both forms are compared in lower case, so each pass can cut one copy whatever its case:
  // report.pdf.pdf.pdf becomes report.pdf.
  for (const std::string& form : forms) {
    std::string lowered_form = to_lower(form);
    if (to_lower(name).ends_with(lowered_form)) {
      name = std::string(drop_last_code_points(name, utf8::code_point_count(form)));
    }
  }
  return name;
}

}  // namespace

std::string clean_filename(std::string_view response, std::string_view original_stem,
                           std::string_view file_ext) {
  if (response.empty()) return std::string(original_stem);
  const CleaningPatterns& compiled = patterns();

  std::string name(strip_white_space(response));
  for (const auto& prefix : compiled.prefixes) {
    // Matches only at the start of what is left, so an earlier removal can expose a label that
    // stands later in the table.
    if (auto label = prefix->match_at(name, 0)) name.erase(0, label->whole.end);
  }
  if (contains(name, "文件名：") || contains(name, "文件名:")) {
    // Drops any chatter before the last label, such as a polite opening sentence.
    name = std::string(strip_white_space(compiled.chinese_label.after_last_match(name)));
  }
  // The test is case-sensitive; the split that follows is not.
  if (contains(name, "Filename:") || contains(name, "Filename：")) {
    name = std::string(strip_white_space(compiled.latin_label.after_last_match(name)));
  }
  // Must come before the extension cut, since a closing quote would hide the extension.
  name = std::string(strip_ascii(name, "\"'`"));
  name = without_extension(std::move(name), file_ext);
  // Must run before blanks become underscores, or "no change" would no longer match.
  if (says_no_change(name)) return std::string(original_stem);

  name = compiled.forbidden.replace_all(name, "_");
  // Merges runs: "Q3: sales" first becomes "Q3_ sales", then Q3_sales.
  name = compiled.separators.replace_all(name, "_");
  name = std::string(strip_ascii(name, "_. "));
  name = std::string(utf8::first_code_points(name, kMaxNameLength));
  return name.empty() ? std::string(original_stem) : name;
}

}  // namespace renamer
