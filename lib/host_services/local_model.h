#pragma once
// The host's local model module `lib.local_model`, imported at each use (never at load),
// so a host that installs or replaces it later is heard. Needs the GIL; import failures
// and the module's own errors leave as Python errors for the caller to judge.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// get_local_model(): the built-in model object (is_loaded(), get_model_path()).
nb::object get_local_model();

// test_builtin_model(): its answer as given, normally the pair (ready, message).
nb::object test_builtin_model();

}  // namespace host_services
