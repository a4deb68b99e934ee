#pragma once
// Calling a host callable with named arguments collected at run time. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// callable(**fields), the fields in the order the dict holds them; errors raise.
inline nb::object call_with_named_fields(nb::handle callable, const nb::dict& fields) {
  nb::object result = nb::steal(PyObject_Call(callable.ptr(), nb::tuple().ptr(), fields.ptr()));
  if (!result.is_valid()) throw nb::python_error();
  return result;
}

}  // namespace host_services
