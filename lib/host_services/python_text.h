#pragma once
// The boundary between the engine's bindings and the interpreter: texts in and out of
// UTF-8, the interpreter's truth test, kind checks of parameters, unpacking of pairs, and
// which caught errors are ordinary. Header-only, so every module that includes it gets
// its own copy. Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>
#include <string_view>
#include <utility>

namespace host_services {
namespace nb = nanobind;

// The UTF-8 of a str. Lone surrogates (file names that were not valid UTF-8 on disk) are
// kept as their three-byte forms, so every text survives the round trip through C++.
inline std::string text_bytes(nb::handle text) {
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
    return std::string(data, static_cast<size_t>(size));
  }
  PyErr_Clear();
  nb::object encoded = nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogatepass"));
  if (!encoded.is_valid()) throw nb::python_error();
  return std::string(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
}

// The str of UTF-8 made by text_bytes or by the cores.
inline nb::str text_from_bytes(std::string_view bytes) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogatepass");
  if (decoded == nullptr) throw nb::python_error();
  return nb::steal<nb::str>(decoded);
}

// str(value) as valid UTF-8 for a log line or a message: lone surrogates are escaped.
inline std::string plain_text(nb::handle value) {
  nb::object text = nb::steal(PyObject_Str(value.ptr()));
  if (!text.is_valid()) throw nb::python_error();
  nb::object encoded =
      nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
  if (!encoded.is_valid()) throw nb::python_error();
  return std::string(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
}

// The interpreter's truth test; an error raised by __bool__ or __len__ leaves as it is.
inline bool is_truthy(nb::handle value) {
  int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0) throw nb::python_error();
  return truth == 1;
}

// str(value), with the interpreter's own error when __str__ fails.
inline nb::str str_of(nb::handle value) {
  nb::object text = nb::steal(PyObject_Str(value.ptr()));
  if (!text.is_valid()) throw nb::python_error();
  return nb::borrow<nb::str>(text);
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

// Kind checks. A binding's default TypeError lists the whole signature; these name the one
// parameter instead: "<subject> must be <wanted>, not <kind given>".
inline bool is_text(nb::handle value) { return PyUnicode_Check(value.ptr()); }
inline bool is_list(nb::handle value) { return PyList_Check(value.ptr()); }
inline bool is_map(nb::handle value) { return PyDict_Check(value.ptr()); }

[[noreturn]] inline void refuse_kind(const char* subject, const char* wanted, nb::handle value) {
  PyErr_Format(PyExc_TypeError, "%s must be %s, not %s", subject, wanted,
               Py_TYPE(value.ptr())->tp_name);
  throw nb::python_error();
}

// The interpreter's own wording for a method's parameter:
// "<method>() argument '<parameter>' must be <wanted>, not <kind given>".
[[noreturn]] inline void refuse_argument(const char* method, const char* parameter,
                                         const char* wanted, nb::handle value) {
  const std::string subject = std::string(method) + "() argument '" + parameter + "'";
  refuse_kind(subject.c_str(), wanted, value);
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

// Whether a caught error is an ordinary one (Exception): guards swallow only those, so
// KeyboardInterrupt and SystemExit still reach the host.
inline bool is_ordinary_error(const nb::python_error& error) {
  return error.matches(PyExc_Exception);
}

}  // namespace host_services
