#pragma once
// Python path values for the plain path rules, which work on the UTF-8 of texts
// (text_bytes). Needs the GIL.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>

#include "lib/engine/pipeline_driver/path_rules.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"

namespace pipeline_driver {
namespace nb = nanobind;

// os.fspath(item) for a str, bytes or os.PathLike; empty for any other kind. An error of
// the item's __fspath__ leaves as it is.
inline std::optional<nb::object> fspath_of(nb::handle item) {
  if (PyUnicode_Check(item.ptr()) || PyBytes_Check(item.ptr())) return nb::borrow(item);
  if (!PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(item.ptr())), "__fspath__")) {
    return std::nullopt;
  }
  nb::object fspath = nb::steal(PyOS_FSPath(item.ptr()));
  if (!fspath.is_valid()) throw nb::python_error();
  return fspath;
}

// The text of a path value (str or os.PathLike giving str); empty when it is neither.
inline std::optional<nb::str> path_text(nb::handle item) {
  std::optional<nb::object> path = fspath_of(item);
  if (!path || !is_text(*path)) return std::nullopt;
  return nb::borrow<nb::str>(*path);
}

// The path in the file system's own encoding (a str encoded, bytes as they are), for
// existence queries and listings; empty when a str cannot be encoded or the path holds
// NUL (such a path names nothing that exists).
inline std::optional<std::string> native_path(nb::handle path) {
  nb::object encoded = PyBytes_Check(path.ptr())
                           ? nb::borrow(path)
                           : nb::steal(PyUnicode_EncodeFSDefault(path.ptr()));
  if (!encoded.is_valid()) {
    PyErr_Clear();
    return std::nullopt;
  }
  std::string bytes(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

inline nb::str last_component_text(nb::handle text) {
  return text_from_bytes(last_component(text_bytes(text)));
}

}  // namespace pipeline_driver
