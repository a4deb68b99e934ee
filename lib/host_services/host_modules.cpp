/*
 * Imports a module and reads one name from it, testing for the name first so that its absence
 * raises ImportError rather than AttributeError.
 */
#include "lib/host_services/host_modules.h"

#include <string>

namespace host_services {

nb::object import_name(const char* module, const char* name) {
  nb::object mod = nb::module_::import_(module);
  if (!nb::hasattr(mod, name)) {
    std::string message = std::string("cannot import name '") + name + "' from '" + module + "'";
    PyErr_SetString(PyExc_ImportError, message.c_str());
    throw nb::python_error();
  }
  return mod.attr(name);
}

}  // namespace host_services
