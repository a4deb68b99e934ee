// Work items of the organisation runs: supported existing files, and distinct folders.
#include "lib/engine/pipeline_driver/input_filtering.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/engine/pipeline_driver/path_rules.h"
#include "lib/engine/pipeline_driver/path_text.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/files.h"

namespace pipeline_driver {
namespace {

// A map stands for the path under "file_path", else under "original_path", else "".
nb::object item_path(nb::handle item) {
  // The first key present wins, whatever its value: {"file_path": "", "original_path": "/a"} gives
  // "", and filter_files then drops the item. PyDict_GetItemString returns a borrowed reference,
  // so nb::borrow takes one of its own.
  if (!is_map(item)) return nb::borrow(item);
  for (const char* key : {"file_path", "original_path"}) {
    if (PyObject* value = PyDict_GetItemString(item.ptr(), key)) return nb::borrow(value);
  }
  return nb::str("");
}

struct FileCandidate {
  nb::object path;   // as the caller gave it
  nb::str text;      // its text
  // The path as a plain C++ string, which can be used while the GIL is released; the two Python
  // members above cannot.
  std::string native;
};

struct FolderCandidate {
  nb::object path;
  nb::str text;
  std::string native;
  // Both flags stay false for a path that is neither a directory nor a regular file, and
  // scan_folders skips such a candidate.
  bool is_folder = false;
  bool is_file = false;
};

// "file_path" keeps the caller's own object, while the name is taken from its text.
nb::dict file_info(const FileCandidate& file) {
  nb::dict info;
  info["file_path"] = file.path;
  info["file"] = last_component_text(file.text);
  return info;
}

nb::dict folder_info(nb::handle folder_path, nb::handle folder_text) {
  nb::dict info;
  info["folder_path"] = folder_path;
  info["folder_name"] = last_component_text(folder_text);
  return info;
}

}  // namespace

nb::object filter_files(nb::handle /*driver*/, nb::handle filelist) {
  nb::object extensions = host_services::supported_extensions();

  std::vector<FileCandidate> candidates;
  for (nb::handle item : filelist) {
    nb::object path = item_path(item);
    std::optional<nb::str> text = path_text(path);
    // Items without a usable path are dropped silently, so the returned count can be smaller than
    // the input.
    if (!text || nb::len(*text) == 0) continue;
    std::optional<std::string> native = native_path(*text);
    if (!native) continue;
    candidates.push_back({std::move(path), std::move(*text), std::move(*native)});
  }

  // Runs parallel to `candidates`: entry i answers for candidate i.
  std::vector<char> exists(candidates.size(), 0);
  {
    nb::gil_scoped_release unlocked;  // one status query per candidate, off the GIL
    // Only `native` and `exists` may be touched in this block, since even copying a Python object
    // changes its reference count and needs the GIL. The block ends before the result list is
    // built.
    for (size_t i = 0; i < candidates.size(); ++i) {
      exists[i] = names_regular_file(candidates[i].native);
    }
  }

  // The host's collection is asked once per distinct suffix of the call, not once per file:
  // its answer for a suffix is the same for every file that has it.
  std::unordered_map<std::string, bool> supported_suffixes;
  nb::list accepted;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!exists[i]) continue;
    // The cache key keeps the letter case as written, so "A.PDF" and "b.pdf" make two entries,
    // although both ask the host about ".pdf".
    const std::string suffix(suffix_of(last_component(text_bytes(candidates[i].text))));
    auto known = supported_suffixes.find(suffix);
    if (known == supported_suffixes.end()) {
      nb::object lowered = text_from_bytes(suffix).attr("lower")();
      int supported = PySequence_Contains(extensions.ptr(), lowered.ptr());
      if (supported < 0) throw nb::python_error();
      known = supported_suffixes.emplace(suffix, supported == 1).first;
    }
    // Input order is kept, and a file listed twice is accepted twice; only scan_folders removes
    // duplicates.
    if (known->second) accepted.append(file_info(candidates[i]));
  }
  return nb::make_tuple(accepted, nb::len(accepted));
}

nb::object scan_folders(nb::handle /*driver*/, nb::handle paths) {
  std::vector<FolderCandidate> candidates;
  // Items are used as they are, without the map lookup that filter_files does through item_path.
  for (nb::handle item : paths) {
    std::optional<nb::str> text = path_text(item);
    if (!text) continue;
    std::optional<std::string> native = native_path(*text);
    if (!native) continue;
    candidates.push_back({nb::borrow(item), std::move(*text), std::move(*native)});
  }

  {
    nb::gil_scoped_release unlocked;
    for (FolderCandidate& candidate : candidates) {
      candidate.is_folder = names_directory(candidate.native);
      // The second status query is made only when the first did not find a directory.
      if (!candidate.is_folder) candidate.is_file = names_regular_file(candidate.native);
    }
  }

  nb::list folders;
  std::unordered_set<std::string> taken;
  // For "/a/x.txt", "/a" and "/a/y.txt", the first file stands for "/a" and takes it; the other
  // two lead to the same text and are dropped, leaving one folder.
  for (const FolderCandidate& candidate : candidates) {
    if (!candidate.is_folder && !candidate.is_file) continue;
    nb::str text = candidate.text;
    std::string bytes = text_bytes(text);
    // A folder given directly keeps the caller's object as its path; one derived from a file gets
    // new text instead.
    nb::object folder_path = candidate.path;
    if (!candidate.is_folder) {
      bytes = std::string(parent_path(bytes));
      text = text_from_bytes(bytes);
      folder_path = text;
    }
    // A file whose parent text is empty names no folder and is skipped. Otherwise insert both
    // tests and records the text, so the first of equal folders wins and order is kept.
    if (bytes.empty() || !taken.insert(bytes).second) continue;
    folders.append(folder_info(folder_path, text));
  }
  return nb::make_tuple(folders, nb::len(folders));
}

}  // namespace pipeline_driver
