/*
 * Guards method parameters against values of the wrong Python type. A check that fails goes
 * through refuse, which sets a TypeError and throws, so once a check returns, the caller can rely
 * on the kind.
 */
#include "lib/engine/pipeline_driver/argument_kinds.h"

namespace pipeline_driver {
namespace {

[[noreturn]] void refuse(nb::handle value, const char* method, const char* parameter,
                         const char* kind) {
  // The error must be set first, because nb::python_error takes over whatever the interpreter has
  // pending.
  PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not %s", method, parameter,
               kind, Py_TYPE(value.ptr())->tp_name);
  throw nb::python_error();
}

}  // namespace

void require_text(nb::handle value, const char* method, const char* parameter) {
  if (!PyUnicode_Check(value.ptr())) refuse(value, method, parameter, "str");
}

void require_list(nb::handle value, const char* method, const char* parameter) {
  if (!PyList_Check(value.ptr())) refuse(value, method, parameter, "list");
}

void require_map(nb::handle value, const char* method, const char* parameter) {
  if (!PyDict_Check(value.ptr())) refuse(value, method, parameter, "dict");
}

}  // namespace pipeline_driver
