#pragma once
// The host names the pipeline driver binds once, when its module is loaded. They live as
// attributes of the driver module, so a host that replaces one there is heard by the
// next job. Every function here needs the GIL.
#include <nanobind/nanobind.h>

#include "lib/host_services/host_logger.h"

namespace host_services {
namespace nb = nanobind;

// Binds, in load order, the logger, the AI client, extractor, classifier, renamer,
// aggregator, accumulator and worker-pool names, then the crash handler's two names.
// The first failing import leaves with its error (the module load fails); a crash handler
// that cannot be imported is replaced by do-nothing callables that take any arguments.
void bind_load_time_names(nb::module_ driver_module);

// The current value of one bound name ("WorkerPool", "AIConfig", "log_operation", ...).
nb::object load_time_name(const char* name);

// The host's shared logger object, as bound at load.
HostLogger driver_logger();

}  // namespace host_services
