/*
 * Turns Python path objects into text or file-system bytes, with an empty optional for values that
 * do not qualify.
 */
#include "lib/engine/pipeline_driver/path_text.h"

#include "lib/engine/pipeline_driver/path_rules.h"

namespace pipeline_driver {

std::optional<nb::str> path_text(nb::handle item) {
  if (PyUnicode_Check(item.ptr())) return nb::borrow<nb::str>(item);
  // Checked first because PyOS_FSPath raises TypeError for a non-path such as an int, which should
  // give an empty result here.
  if (!PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(item.ptr())), "__fspath__")) {
    return std::nullopt;
  }
  nb::object fspath = nb::steal(PyOS_FSPath(item.ptr()));
  if (!fspath.is_valid()) throw nb::python_error();
  if (!PyUnicode_Check(fspath.ptr())) return std::nullopt;
  return nb::borrow<nb::str>(fspath);
}

std::optional<std::string> native_path(nb::handle text) {
  nb::object encoded = nb::steal(PyUnicode_EncodeFSDefault(text.ptr()));
  if (!encoded.is_valid()) {
    // Returning normally with the Python error still set would upset later interpreter calls.
    PyErr_Clear();
    return std::nullopt;
  }
  std::string bytes(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return bytes;
}

nb::str last_component_text(nb::handle text) {
  return text_from_bytes(last_component(text_bytes(text)));
}

}  // namespace pipeline_driver
