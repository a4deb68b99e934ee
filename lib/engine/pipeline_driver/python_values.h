#pragma once
// Judging and writing Python values the way the host's interpreter does. Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>
#include <utility>

namespace pipeline_driver {
namespace nb = nanobind;

// The interpreter's truth test; an error raised by __bool__ or __len__ leaves as it is.
inline bool is_truthy(nb::handle value) {
  int truth = PyObject_IsTrue(value.ptr());
  if (truth < 0) throw nb::python_error();
  return truth == 1;
}

// str(value).
inline nb::str str_of(nb::handle value) {
  nb::object text = nb::steal(PyObject_Str(value.ptr()));
  if (!text.is_valid()) throw nb::python_error();
  return nb::borrow<nb::str>(text);
}

// str(value) as UTF-8 for a log line or a message; unencodable characters are escaped.
inline std::string plain_text(nb::handle value) {
  nb::str text = str_of(value);
  nb::object encoded =
      nb::steal(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace"));
  if (!encoded.is_valid()) throw nb::python_error();
  return std::string(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
}

// `first, second = value`, with the interpreter's errors for other shapes.
std::pair<nb::object, nb::object> unpack_pair(nb::handle value);

}  // namespace pipeline_driver
