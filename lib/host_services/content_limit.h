#pragma once
// The host's content limit for renames (`Common.get_max_chars_for_user` of lib.common),
// imported at each use. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// Common.get_max_chars_for_user(is_local=flag): the most content characters a rename may send
// to the model. Import failures and the host's errors raise.
nb::object max_chars_for_user(nb::handle is_local);

}  // namespace host_services
