/*
 * Hands work to a Python pool and reads its outcome records; map drops the pool's return value, so
 * callers get outcomes through on_complete or through what the work itself stores.
 */
#include "lib/host_services/worker_pool.h"

#include "lib/host_services/load_time_bindings.h"

namespace host_services {

using namespace nb::literals;

WorkerPool::WorkerPool(nb::handle max_workers, const char* name)
    : pool_(load_time_name("WorkerPool")("max_workers"_a = max_workers, "name"_a = name)) {}

void WorkerPool::map(nb::handle work, nb::handle items, int timeout_per_item) const {
  pool_.attr("map")(work, items, "timeout_per_item"_a = timeout_per_item);
}

void WorkerPool::map(nb::handle work, nb::handle items, int timeout_per_item,
                     nb::handle on_complete) const {
  pool_.attr("map")(work, items, "timeout_per_item"_a = timeout_per_item,
                    "on_complete"_a = on_complete);
}

nb::object usable_result_of(nb::handle outcome) {
  if (!nb::bool_(outcome.attr("success"))) return nb::none();
  nb::object result = outcome.attr("result");
  // Python truthiness decides: a successful outcome holding 0 or an empty dict gives none, just as
  // a failed one does.
  return nb::bool_(result) ? result : nb::none();
}

nb::object error_of(nb::handle outcome) { return outcome.attr("error"); }

}  // namespace host_services
