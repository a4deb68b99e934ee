#pragma once
// Reaching the host's Python modules: a name imported by module and name, a callable called
// with named fields collected at run time, and the host's logger. Every function here needs
// the GIL.
#include <nanobind/nanobind.h>

#include <string_view>

namespace host_services {
namespace nb = nanobind;

// Reaching host Python modules by name.
// `from module import name`: a missing module or a missing name raises ImportError,
// as the Python statement does.
nb::object import_name(const char* module, const char* name);

// Calling a host callable with named arguments collected at run time.
// callable(**fields), the fields in the order the dict holds them; errors raise.
inline nb::object call_with_named_fields(nb::handle callable, const nb::dict& fields) {
  nb::object result = nb::steal(PyObject_Call(callable.ptr(), nb::tuple().ptr(), fields.ptr()));
  if (!result.is_valid()) throw nb::python_error();
  return result;
}

// The host's shared logger object (module `logger`, attribute `logger`), held by a module
// that bound it at load.
class HostLogger {
 public:
  HostLogger() = default;
  explicit HostLogger(nb::object logger) : logger_(std::move(logger)) {}

  void info(std::string_view text) const { write("info", text); }
  void warning(std::string_view text) const { write("warning", text); }
  void error(std::string_view text) const { write("error", text); }

 private:
  void write(const char* level, std::string_view text) const {
    logger_.attr(level)(nb::str(text.data(), text.size()));
  }
  nb::object logger_;
};

}  // namespace host_services
