#pragma once
// The one boundary between our C++ and the interpreter, shared by every extension module
// (engine and host): owned references, UTF-8 views of texts and texts of UTF-8, native
// paths, the truth test, pair unpacking, kind checks of parameters with one wording, and
// which caught errors are ordinary. Header-only and free of state, so every module that
// includes it gets its own copy. Everything here needs the GIL.
#include <nanobind/nanobind.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace python_boundary {
namespace nb = nanobind;

// ------------------------------------------------------------------ owned references

// Takes ownership of a new reference from the C API; a null result raises the error the
// interpreter has set.
inline nb::object owned(PyObject* new_reference) {
  if (new_reference == nullptr) throw nb::python_error();
  return nb::steal(new_reference);
}

// ------------------------------------------------------------------ kind checks

inline bool is_text(nb::handle value) { return PyUnicode_Check(value.ptr()); }
inline bool is_list(nb::handle value) { return PyList_Check(value.ptr()); }
inline bool is_map(nb::handle value) { return PyDict_Check(value.ptr()); }
// A bool is an int to the interpreter, but never a meaningful count.
inline bool is_whole_number(nb::handle value) {
  return PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

// The one wording of a refused kind: "<subject> must be <wanted>, not <kind given>", e.g.
// "api_base must be str, not int". A binding's default TypeError would list the whole
// signature; this names the one parameter (or value) at fault.
[[noreturn]] inline void refuse_kind(const char* subject, const char* wanted, nb::handle value) {
  PyErr_Format(PyExc_TypeError, "%s must be %s, not %s", subject, wanted,
               Py_TYPE(value.ptr())->tp_name);
  throw nb::python_error();
}

// The subject the interpreter itself uses for a method's parameter: "<method>() argument
// '<parameter>'".
inline std::string argument_subject(const char* method, const char* parameter) {
  return std::string(method) + "() argument '" + parameter + "'";
}

[[noreturn]] inline void refuse_argument(const char* method, const char* parameter,
                                         const char* wanted, nb::handle value) {
  refuse_kind(argument_subject(method, parameter).c_str(), wanted, value);
}

inline void require_text_argument(nb::handle value, const char* method, const char* parameter) {
  if (!is_text(value)) refuse_argument(method, parameter, "str", value);
}

inline void require_list_argument(nb::handle value, const char* method, const char* parameter) {
  if (!is_list(value)) refuse_argument(method, parameter, "list", value);
}

inline void require_map_argument(nb::handle value, const char* method, const char* parameter) {
  if (!is_map(value)) refuse_argument(method, parameter, "dict", value);
}

// ------------------------------------------------------------------ texts

// The UTF-8 of a str without a copy: the interpreter keeps the UTF-8 form with the str,
// and the view holds a reference to whatever owns its bytes, so it stays valid as long as
// the view lives (the GIL held wherever the str may change hands). Lone surrogates (file
// names that were not valid UTF-8 on disk) have no strict UTF-8 form: they are kept as
// their three-byte patterns in a bytes object of the view's own, so every text survives
// the round trip through C++ and back with text_from_bytes.
class Utf8View {
 public:
  explicit Utf8View(nb::handle text) {
    Py_ssize_t size = 0;
    if (const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
      owner_ = nb::borrow(text);
      view_ = {data, static_cast<size_t>(size)};
      return;
    }
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw nb::python_error();
    PyErr_Clear();
    owner_ = owned(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
    view_ = {PyBytes_AS_STRING(owner_.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(owner_.ptr()))};
  }

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }

 private:
  nb::object owner_;  // the str, or the bytes of its surrogate-keeping form
  std::string_view view_;
};

// An owned copy of a str's UTF-8 (as Utf8View), for values that outlive the GIL.
inline std::string text_bytes(nb::handle text) { return std::string(Utf8View(text).view()); }

// The str of UTF-8 made by text_bytes or by the cores.
inline nb::str text_from_bytes(std::string_view bytes) {
  return nb::borrow<nb::str>(owned(
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogatepass")));
}

// str(value), with the interpreter's own error when __str__ fails.
inline nb::str str_of(nb::handle value) {
  return nb::borrow<nb::str>(owned(PyObject_Str(value.ptr())));
}

// str(value) as valid UTF-8 for a log line or a message: lone surrogates are escaped.
inline std::string plain_text(nb::handle value) {
  nb::object encoded =
      owned(PyUnicode_AsEncodedString(str_of(value).ptr(), "utf-8", "backslashreplace"));
  return std::string(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
}

// ------------------------------------------------------------------ paths

// A str or os.PathLike naming a str path, as the file system's own bytes (undecodable
// names included), through the interpreter's file-system encoding: no call into Python
// code. bytes are refused like every other non-text, and so is a path holding NUL.
inline std::filesystem::path native_path(nb::handle path, const char* subject = "path") {
  const bool path_like = is_text(path) || PyObject_HasAttrString(path.ptr(), "__fspath__");
  nb::object text = path_like ? owned(PyOS_FSPath(path.ptr())) : nb::borrow(path);
  if (!is_text(text)) refuse_kind(subject, "str or os.PathLike", text);
  nb::object encoded = owned(PyUnicode_EncodeFSDefault(text.ptr()));
  std::string bytes(PyBytes_AS_STRING(encoded.ptr()),
                    static_cast<size_t>(PyBytes_GET_SIZE(encoded.ptr())));
  if (bytes.find('\0') != std::string::npos) {
    PyErr_Format(PyExc_ValueError, "%s must not contain NUL", subject);
    throw nb::python_error();
  }
  return std::filesystem::path(std::move(bytes));
}

// ------------------------------------------------------------------ values

// The interpreter's truth test; an error raised by __bool__ or __len__ leaves as it is.
inline bool is_truthy(nb::handle value) {
  int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0) throw nb::python_error();
  return truth == 1;
}

// `first, second = value`, with the interpreter's errors for other shapes.
inline std::pair<nb::object, nb::object> unpack_pair(nb::handle value) {
  nb::object iterator = nb::steal(PyObject_GetIter(value.ptr()));
  if (!iterator.is_valid()) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %s object",
                 Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
  }
  nb::object items[2];
  for (int taken = 0; taken < 2; ++taken) {
    items[taken] = nb::steal(PyIter_Next(iterator.ptr()));
    if (items[taken].is_valid()) continue;
    if (PyErr_Occurred()) throw nb::python_error();
    PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", taken);
    throw nb::python_error();
  }
  nb::object extra = nb::steal(PyIter_Next(iterator.ptr()));
  if (extra.is_valid()) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    throw nb::python_error();
  }
  if (PyErr_Occurred()) throw nb::python_error();
  return {std::move(items[0]), std::move(items[1])};
}

// ------------------------------------------------------------------ errors

// Whether a caught error is an ordinary one (Exception): guards swallow only those, so
// KeyboardInterrupt and SystemExit still reach the host.
inline bool is_ordinary_error(const nb::python_error& error) {
  return error.matches(PyExc_Exception);
}

}  // namespace python_boundary
