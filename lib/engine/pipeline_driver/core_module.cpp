// Python binding of the driver's native core, `lib.engine.pipeline_driver._core`: the path
// rules of the host's platform, file-status queries over whole lists and the existing
// categories of an output folder. Bindings only convert: a list is read under the GIL,
// worked on without it, and answered in one go, so a job crosses into native code once per
// list, not once per file.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/common/python_boundary.h"
#include "lib/engine/pipeline_driver/path_rules.h"

namespace nb = nanobind;
namespace pd = pipeline_driver;
using python_boundary::text_from_bytes;
using python_boundary::Utf8View;

namespace {

// ------------------------------------------------------------------ texts

// A rule over the UTF-8 of one text argument (lone surrogates kept), answered as a text.
template <typename Rule>
nb::str apply_text_rule(nb::handle text, const char* function, const char* parameter, Rule rule) {
  python_boundary::require_text_argument(text, function, parameter);
  const Utf8View bytes(text);
  return text_from_bytes(rule(bytes.view()));
}

nb::str last_component(nb::handle path) {
  return apply_text_rule(path, "last_component", "path", pd::last_component);
}

nb::str parent_path(nb::handle path) {
  return apply_text_rule(path, "parent_path", "path", pd::parent_path);
}

nb::str suffix_of(nb::handle name) {
  return apply_text_rule(name, "suffix_of", "name", pd::suffix_of);
}

// For each text of the list `paths`, its last component and that component's suffix, so
// that a whole file list is named in one crossing.
nb::list file_name_parts(nb::handle paths) {
  python_boundary::require_list_argument(paths, "file_name_parts", "paths");
  nb::list parts;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(paths.ptr()); ++i) {
    nb::handle path = PyList_GET_ITEM(paths.ptr(), i);
    if (!python_boundary::is_text(path)) {
      const std::string subject = "file_name_parts() argument 'paths' item " + std::to_string(i);
      python_boundary::refuse_kind(subject.c_str(), "str", path);
    }
    const Utf8View text(path);
    const std::string_view name = pd::last_component(text);
    parts.append(nb::make_tuple(text_from_bytes(name), text_from_bytes(pd::suffix_of(name))));
  }
  return parts;
}

// ------------------------------------------------------------------ paths

// A path value as str or bytes: itself, or what an os.PathLike's __fspath__ gives (whose
// errors leave as they are); none for any other kind.
std::optional<nb::object> fspath_of(nb::handle item) {
  if (PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr())) return nb::borrow(item);
  if (!PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(item.ptr())), "__fspath__")) {
    return std::nullopt;
  }
  return python_boundary::owned(PyOS_FSPath(item.ptr()));
}

// A str or bytes path as the file system's own bytes (a str through the file-system
// encoding); none when a str cannot be encoded or the path holds NUL: such a path names
// nothing that exists.
std::optional<std::string> native_bytes(nb::handle path) {
  nb::object encoded = PyBytes_Check(path.ptr())
                           ? nb::borrow(path)
                           : nb::steal(PyUnicode_EncodeFSDefault(path.ptr()));
  if (!encoded.is_valid()) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::string bytes(PyBytes_AS_STRING(encoded.ptr()),
                    static_cast<size_t>(PyBytes_GET_SIZE(encoded.ptr())));
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

// Every item of the list `paths` as native bytes; an item that is no path value is refused,
// naming it.
std::vector<std::optional<std::string>> native_paths(nb::handle paths, const char* function) {
  python_boundary::require_list_argument(paths, function, "paths");
  std::vector<std::optional<std::string>> natives;
  // Indexed rather than iterated: an item's __fspath__ may change the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(paths.ptr()); ++i) {
    nb::object item = nb::borrow(PyList_GET_ITEM(paths.ptr(), i));
    std::optional<nb::object> path = fspath_of(item);
    if (!path) {
      const std::string subject = std::string(function) + "() argument 'paths' item " +
                                  std::to_string(i);
      python_boundary::refuse_kind(subject.c_str(), "str, bytes or os.PathLike", item);
    }
    natives.push_back(native_bytes(*path));
  }
  return natives;
}

// Whether each path names a regular file (links followed).
nb::list regular_files(nb::handle paths) {
  const std::vector<std::optional<std::string>> natives = native_paths(paths, "regular_files");
  std::vector<char> answers(natives.size(), 0);
  {
    nb::gil_scoped_release unlocked;
    for (size_t i = 0; i < natives.size(); ++i) {
      answers[i] = natives[i] && pd::names_regular_file(*natives[i]);
    }
  }
  nb::list result;
  for (char answer : answers) result.append(nb::bool_(answer != 0));
  return result;
}

// What each path names (links followed): "folder", "file" (a regular file) or "missing"
// (anything else, or a status that cannot be read).
nb::list folder_kinds(nb::handle paths) {
  const std::vector<std::optional<std::string>> natives = native_paths(paths, "folder_kinds");
  enum Kind : char { missing, file, folder };
  std::vector<Kind> kinds(natives.size(), missing);
  {
    nb::gil_scoped_release unlocked;
    for (size_t i = 0; i < natives.size(); ++i) {
      if (!natives[i]) continue;
      if (pd::names_directory(*natives[i])) {
        kinds[i] = folder;
      } else if (pd::names_regular_file(*natives[i])) {
        kinds[i] = file;
      }
    }
  }
  nb::list result;
  for (Kind kind : kinds) {
    result.append(nb::str(kind == folder ? "folder" : kind == file ? "file" : "missing"));
  }
  return result;
}

// The folder to list, as the interpreter's own listing takes it: a whole number is a file
// descriptor (named through /dev/fd), a str, bytes or os.PathLike a path. None for any other
// value, or for a path that names nothing that could exist.
struct FolderToList {
  std::string native;
  pd::ListedNames names;
};

std::optional<FolderToList> folder_to_list(nb::handle folder) {
  if (PyLong_Check(folder.ptr())) {
    int overflow = 0;
    const long long descriptor = PyLong_AsLongLongAndOverflow(folder.ptr(), &overflow);
    if (overflow != 0) return std::nullopt;
    return FolderToList{"/dev/fd/" + std::to_string(descriptor), pd::ListedNames::descriptor};
  }
  std::optional<nb::object> path = fspath_of(folder);
  if (!path) return std::nullopt;
  std::optional<std::string> native = native_bytes(*path);
  if (!native) return std::nullopt;
  const pd::ListedNames names =
      PyBytes_Check(path->ptr()) ? pd::ListedNames::bytes : pd::ListedNames::texts;
  return FolderToList{std::move(*native), names};
}

// The sub-folders of `folder` a file organisation run may match files against, in listing
// order, without those whose names begin with "."; None when the folder is missing, cannot
// be listed, or its names cannot be judged (see existing_category_names in path_rules.h).
nb::object existing_category_names(nb::handle folder) {
  const std::optional<FolderToList> listed = folder_to_list(folder);
  if (!listed) return nb::none();
  std::optional<std::vector<std::string>> names;
  {
    nb::gil_scoped_release unlocked;  // the listing and one status query per entry
    const std::optional<std::vector<pd::FolderEntry>> entries = pd::list_folder(listed->native);
    if (entries) names = pd::existing_category_names(*entries, listed->names);
  }
  if (!names) return nb::none();
  nb::list categories;
  for (const std::string& name : *names) {
    // Decoded as the interpreter decodes file names (undecodable bytes become surrogates).
    categories.append(python_boundary::owned(
        PyUnicode_DecodeFSDefaultAndSize(name.data(), static_cast<Py_ssize_t>(name.size()))));
  }
  return categories;
}

}  // namespace

NB_MODULE(_core, m) {
  m.doc() = "The pipeline driver's native core: path rules and file-status queries.";
  m.def("last_component", &last_component, nb::arg("path").none(),
        "The part after the last slash or backslash; empty when the path ends with one.");
  m.def("parent_path", &parent_path, nb::arg("path").none(),
        "The path without its last component and the separators before it; a root keeps "
        "its separator, a bare name has the empty parent.");
  m.def("suffix_of", &suffix_of, nb::arg("name").none(),
        "From the last dot of a name on, when that dot is neither its first nor its last "
        "character; otherwise empty.");
  m.def("file_name_parts", &file_name_parts, nb::arg("paths").none(),
        "For each text of the list, the pair (last component, its suffix).");
  m.def("regular_files", &regular_files, nb::arg("paths").none(),
        "For each path of the list, whether it names a regular file (links followed).");
  m.def("folder_kinds", &folder_kinds, nb::arg("paths").none(),
        "For each path of the list, \"folder\", \"file\" or \"missing\" (links followed).");
  m.def("existing_category_names", &existing_category_names, nb::arg("folder").none(),
        "The visible sub-folders of a folder in listing order, or None when it cannot be "
        "listed or its names cannot be judged.");
}
