#pragma once
// Host values as the engine reads and writes them: texts in and out of UTF-8, the
// interpreter's truth test, and which caught errors are ordinary. Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>
#include <string_view>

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

// Whether a caught error is an ordinary one (Exception): guards swallow only those, so
// KeyboardInterrupt and SystemExit still reach the host.
inline bool is_ordinary_error(const nb::python_error& error) {
  return error.matches(PyExc_Exception);
}

}  // namespace host_services
