#pragma once
// The host's API management module `lib.api_manager`, imported at each use. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// reset_circuit_breaker() at the start of a batch job. Any failure (module or function
// missing, an error inside) is swallowed: a stale breaker must not stop a job.
void reset_circuit_breaker_quietly();

}  // namespace host_services
