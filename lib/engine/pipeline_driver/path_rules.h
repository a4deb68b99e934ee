#pragma once
// Path rules of the host's platform: the slash and the backslash both separate
// components, and a drive root keeps its separator. Paths are byte strings in the
// file system's encoding; separators are ASCII, so splitting never cuts a character.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pipeline_driver {

bool is_path_separator(char c);

// The part after the last separator; empty when the path ends with a separator.
std::string_view last_component(std::string_view path);

// The path without its last component and the separators before it. A root ("C:\",
// "/", "\\server\share\") keeps its separator; a bare name has the empty parent.
std::string_view parent_path(std::string_view path);

// From the last dot of the component on, when that dot is neither its first nor its
// last character; otherwise empty. Case is left as it is.
std::string_view suffix_of(std::string_view component);

// Existence queries; a path whose status cannot be read counts as absent.
bool names_regular_file(std::string_view path);
bool names_directory(std::string_view path);

struct FolderEntry {
  std::string name;  // as the file system gives it
  bool is_folder;    // the folder's path joined with the name names a folder, links followed
};

// The entries of a folder in the order the file system lists them, without "." and "..";
// empty when the folder cannot be listed (missing, not a folder, unreadable, or an error
// while reading). One status query per entry, as for names_directory.
std::optional<std::vector<FolderEntry>> list_folder(std::string_view path);

// How a folder was named, which decides what its listing offers, as with the interpreter's
// own listing: a text lists text names; bytes list bytes names, which a "." test of a text
// refuses; a file descriptor lists names that cannot be joined to it.
enum class ListedNames { texts, bytes, descriptor };

// The existing categories a file organisation run offers the classifier: from a folder's
// listing, the folders whose names do not begin with ".", in listing order. None at all
// when the names cannot be judged: a folder among bytes names, any entry under a file
// descriptor.
std::optional<std::vector<std::string>> existing_category_names(
    const std::vector<FolderEntry>& entries, ListedNames names);

}  // namespace pipeline_driver
