/*
 * Splits paths into name, extension and stem as plain text, without touching the file system, and
 * holds the small decisions on language, image type and content length. Both extension readers
 * share the same helpers and differ only in letter case. Lengths are measured in code points, so
 * multi-byte text is not cut inside a character.
 */
#include <array>

#include "lib/common/utf8_text.h"
#include "lib/engine/renamer/renamer.h"
#include "lib/engine/renamer/unicode_text.h"

namespace renamer {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view last_component(std::string_view path) {
  // A drive such as "C:" is no part of any component: "C:notes.txt" names notes.txt.
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) path.remove_prefix(2);
  // Both separators count on every platform; a path ending in one gives an empty component.
  std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// Byte offset of the dot that starts the component's extension, or npos.
std::size_t extension_dot(std::string_view component) {
  std::size_t dot = component.rfind('.');
  // No extension for a name without a dot, one whose last dot comes first (.profile), or one
  // ending in a dot (such as "..").
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) {
    return std::string_view::npos;
  }
  return dot;
}

}  // namespace

Language language_from(std::string_view text) {
  return text == "English" ? Language::english : Language::chinese;
}

// "dir/Scan.PDF" gives the name Scan.PDF, the extension .pdf and the stem Scan; only the extension
// is lowered.
PathParts split_path(std::string_view path) {
  std::string_view name = last_component(path);
  std::size_t dot = extension_dot(name);
  if (dot == std::string_view::npos) return {std::string(name), "", std::string(name)};
  return {std::string(name), to_lower(name.substr(dot)), std::string(name.substr(0, dot))};
}

// Keeps the written case and returns a view into `path`, which must outlive it.
std::string_view written_extension(std::string_view path) {
  std::string_view name = last_component(path);
  std::size_t dot = extension_dot(name);
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Expects the lower-case form with its dot, as `split_path` gives it.
bool is_image_extension(std::string_view file_ext) {
  static constexpr std::array<std::string_view, 7> kImageExtensions = {
      ".jpg", ".jpeg", ".png", ".bmp", ".gif", ".tiff", ".webp"};
  for (std::string_view image : kImageExtensions) {
    if (file_ext == image) return true;
  }
  return false;
}

std::size_t content_limit(bool has_custom_rule) {
  return has_custom_rule ? kContentLimitWithRule : kContentLimitWithoutRule;
}

std::string_view limit_content(std::string_view content, std::size_t limit) {
  return utf8::first_code_points(content, limit);
}

// Surrounding white space does not count, so a text of blanks alone is not enough.
bool has_enough_content(std::string_view content) {
  std::string_view stripped = strip_white_space(content);
  // Cheap exits first: every code point takes at least one byte and at most four.
  if (stripped.size() < kMinContentForModel) return false;
  // With at least four bytes per required character the minimum is certain, so long texts are
  // never counted.
  if (stripped.size() >= 4 * kMinContentForModel) return true;
  return utf8::code_point_count(stripped) >= kMinContentForModel;
}

}  // namespace renamer
