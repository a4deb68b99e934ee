/*
 * Fetches the extension collection by name and returns the host's own object, uncopied.
 */
#include "lib/host_services/host_constants.h"

#include "lib/host_services/host_module.h"

namespace host_services {

nb::object supported_extensions() { return import_name("lib.constant", "supported_extensions"); }

}  // namespace host_services
