/*
 * Looks up a function of the local model module and calls it at once without arguments, holding
 * nothing between calls.
 */
#include "lib/host_services/local_model.h"

#include "lib/host_services/host_module.h"

namespace host_services {
namespace {
constexpr const char* kLocalModelModule = "lib.local_model";
}

nb::object get_local_model() { return import_name(kLocalModelModule, "get_local_model")(); }

nb::object test_builtin_model() {
  return import_name(kLocalModelModule, "test_builtin_model")();
}

}  // namespace host_services
