/*
 * Looks up the host function and calls it inside one try block, so failures of either step pass
 * the same filter: ordinary errors end here, others are rethrown.
 */
#include "lib/host_services/api_manager.h"

#include "lib/host_services/host_module.h"
#include "lib/common/python_boundary.h"

namespace host_services {

using python_boundary::is_ordinary_error;

void reset_circuit_breaker_quietly() {
  try {
    import_name("lib.api_manager", "reset_circuit_breaker")();
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;  // interrupts still reach the host
  }
}

}  // namespace host_services
