#pragma once
// The file renamer's text work: one cleaned, safe new name for one file, from its path,
// its extracted content and the model's answer.
//
// Everything here is pure and thread-safe: no state outside the call, and the regular
// expressions are compiled once and shared (each call brings its own match data).
// Texts are UTF-8; every length and cut counts code points, never bytes. Ill-formed
// sequences (lone surrogates carried over from host strings) pass through unchanged.
#include <cstddef>
#include <string>
#include <string_view>

namespace renamer {

// Fixed numbers of the renamer.
inline constexpr long long kDefaultMaxChars = 5000;
inline constexpr std::size_t kContentLimitWithRule = 3000;
inline constexpr std::size_t kContentLimitWithoutRule = 1500;
inline constexpr std::size_t kMinContentForModel = 10;
inline constexpr int kModelRetries = 2;
inline constexpr int kModelTimeoutSeconds = 60;
inline constexpr std::size_t kMaxNameLength = 200;
inline constexpr std::size_t kMinFallbackStemLength = 3;

// Only the exact text "English" selects English; every other text selects Chinese.
enum class Language { chinese, english };
Language language_from(std::string_view text);

// The parts of a path's last component (both '/' and '\' separate components).
struct PathParts {
  std::string original_name;  // the last component, extension included
  std::string file_ext;       // its extension, lower case, with the dot; may be empty
  std::string stem;           // the last component without that extension, case unchanged
};
PathParts split_path(std::string_view path);

// The extension of a path's last component as the path writes it (dot included), or empty.
// A dot that is the component's first or last character starts no extension.
std::string_view written_extension(std::string_view path);

bool is_image_extension(std::string_view file_ext);

// At most 3000 code points of content with a custom rule, 1500 without.
std::size_t content_limit(bool has_custom_rule);
// The first `limit` code points of `content` (all of it when shorter).
std::string_view limit_content(std::string_view content, std::size_t limit);
// Whether the content, stripped of white space at both ends, is long enough to ask the model.
bool has_enough_content(std::string_view content);

// The metadata values the enhanced prompt reads, already in their text form.
struct PromptMetadata {
  bool empty = true;           // no metadata given, or an empty map
  std::string modified;        // "modified", empty when missing
  std::string created;         // "created", empty when missing
  std::string size_mb = "0";   // "size_mb" in text form, "0" when missing
};

// The user's rule (empty for none) with a bracketed note of the metadata it speaks of.
std::string build_enhanced_prompt(std::string_view custom_prompt, Language language,
                                  std::string_view file_path, const PromptMetadata& metadata);

// The model's raw answer turned into a bare, safe name without extension; the old stem
// when the answer is empty, says that nothing needs to change, or cleans down to nothing.
std::string clean_filename(std::string_view response, std::string_view original_stem,
                           std::string_view file_ext);

// Puts the date the old stem starts with in front of a new name that starts with none.
std::string apply_date_postprocess(std::string_view new_name, std::string_view original_stem);

// A name made without the model, from the old stem and a type name for the extension.
std::string generate_from_filename(std::string_view stem, std::string_view ext,
                                   Language language);

// The whole name when the model is not asked: the fallback name, extension appended on request.
std::string fallback_new_name(std::string fallback_name, const PathParts& parts,
                              bool keep_extension);

// The whole name from a cleaned and dated model name: the extension restored on request, and
// the original name when nothing usable is left.
std::string finished_name(std::string dated_name, const PathParts& parts, bool keep_extension);

}  // namespace renamer
