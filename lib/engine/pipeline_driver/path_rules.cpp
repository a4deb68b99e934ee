/*
 * Splits paths as text and queries the file system about them. The splitting functions return
 * views into the caller's bytes, so the path must outlive the result. The queries turn failures
 * into false or no value. The entries from list_folder are the input that existing_category_names
 * narrows down to category names.
 */
#include "lib/engine/pipeline_driver/path_rules.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace pipeline_driver {
namespace {

bool is_drive_letter_prefix(std::string_view head) {
  if (head.size() != 2 || head[1] != ':') return false;
  char letter = head[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// "\\server\share": two leading separators, a server name, one separator, a share name.
bool is_unc_share(std::string_view head) {
  // Five characters is the shortest share, as in "\\a\b".
  if (head.size() < 5 || !is_path_separator(head[0]) || !is_path_separator(head[1])) {
    return false;
  }
  std::string_view rest = head.substr(2);
  size_t middle = rest.find_first_of("/\\");
  // Refuses an empty server name, a missing separator after it, and an empty share name.
  if (middle == 0 || middle == std::string_view::npos || middle + 1 >= rest.size()) return false;
  return rest.substr(middle + 1).find_first_of("/\\") == std::string_view::npos;
}

std::filesystem::path native(std::string_view path) {
  return std::filesystem::path(std::string(path));
}

}  // namespace

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

std::string_view last_component(std::string_view path) {
  size_t last = path.find_last_of("/\\");
  return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string_view parent_path(std::string_view path) {
  size_t last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return {};
  size_t head_end = last;
  while (head_end > 0 && is_path_separator(path[head_end - 1])) --head_end;
  // For "docs//a.txt" the last separator is at 5 and head_end steps back to 4, leaving "docs".
  std::string_view head = path.substr(0, head_end);
  if (head.empty()) return path.substr(0, last + 1);  // the root of the current drive
  // Keeps one separator: "C:" alone would not name the drive's root. The extra character exists
  // because head_end never exceeds `last`.
  if (is_drive_letter_prefix(head) || is_unc_share(head)) return path.substr(0, head_end + 1);
  return head;
}

std::string_view suffix_of(std::string_view component) {
  size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return {};
  return component.substr(dot);
}

bool names_regular_file(std::string_view path) {
  std::error_code error;
  return std::filesystem::is_regular_file(native(path), error);
}

bool names_directory(std::string_view path) {
  std::error_code error;
  return std::filesystem::is_directory(native(path), error);
}

std::optional<std::vector<FolderEntry>> list_folder(std::string_view path) {
  std::error_code listing_error;
  std::filesystem::directory_iterator entry(native(path), listing_error);
  std::vector<FolderEntry> entries;
  // A failed step leaves the iterator at the end with the error set.
  for (; !listing_error && entry != std::filesystem::directory_iterator();
       entry.increment(listing_error)) {
    // Kept apart from listing_error so that an entry whose status fails, such as a broken link, is
    // listed as no folder and does not end the loop.
    std::error_code status_error;
    entries.push_back({entry->path().filename().string(),
                       std::filesystem::is_directory(entry->path(), status_error)});
  }
  // An error midway discards the entries gathered so far, so a partial listing is never returned.
  if (listing_error) return std::nullopt;
  return entries;
}

std::optional<std::vector<std::string>> existing_category_names(
    const std::vector<FolderEntry>& entries, ListedNames names) {
  std::vector<std::string> categories;
  for (const FolderEntry& entry : entries) {
    // Tested before the folder check, so a file fails too; the bytes test comes after it, so files
    // pass.
    if (names == ListedNames::descriptor) return std::nullopt;
    if (!entry.is_folder) continue;
    if (names == ListedNames::bytes) return std::nullopt;
    if (!entry.name.starts_with('.')) categories.push_back(entry.name);
  }
  return categories;
}

}  // namespace pipeline_driver
