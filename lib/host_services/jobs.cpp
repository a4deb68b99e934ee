/*
 * Wraps the host's worker pool and result accumulator, and reads the outcome records the pool
 * hands to completion callbacks. A caller can test an outcome with usable_result_of, fetch the
 * reason with error_of when that gives none, and record the file through the accumulator.
 */
#include "lib/host_services/jobs.h"

#include "lib/host_services/host_modules.h"

namespace host_services {

using namespace nb::literals;

WorkerPool::WorkerPool(nb::handle max_workers, const char* name)
    : pool_(load_time_name("WorkerPool")("max_workers"_a = max_workers, "name"_a = name)) {}

void WorkerPool::map(nb::handle work, nb::handle items, int timeout_per_item) const {
  pool_.attr("map")(work, items, "timeout_per_item"_a = timeout_per_item);
}

// This overload exists so that on_complete is left out entirely when there is no callback, instead
// of being passed as None.
void WorkerPool::map(nb::handle work, nb::handle items, int timeout_per_item,
                     nb::handle on_complete) const {
  pool_.attr("map")(work, items, "timeout_per_item"_a = timeout_per_item,
                    "on_complete"_a = on_complete);
}

// With success false the result field is never read. With success true, a result of None, 0 or an
// empty container also gives none, so none alone does not tell a failed item from an empty answer.
nb::object usable_result_of(nb::handle outcome) {
  if (!nb::bool_(outcome.attr("success"))) return nb::none();
  nb::object result = outcome.attr("result");
  return nb::bool_(result) ? result : nb::none();
}

nb::object error_of(nb::handle outcome) { return outcome.attr("error"); }

// The checkpoint and the callback go to the host object, which is the only thing kept here.
ResultAccumulator::ResultAccumulator(long long total_files, nb::handle checkpoint,
                                     nb::handle progress_callback)
    : accumulator_(load_time_name("ResultAccumulator")(
          "total_files"_a = total_files, "checkpoint"_a = checkpoint,
          "progress_callback"_a = progress_callback)) {}

void ResultAccumulator::add_classified(nb::handle path, nb::handle file_name,
                                       nb::handle result) const {
  accumulator_.attr("add_classified")(path, file_name, result);
}

void ResultAccumulator::add_failed(nb::handle path, nb::handle file_name,
                                   const char* reason) const {
  accumulator_.attr("add_failed")(path, file_name, reason);
}

nb::object ResultAccumulator::get_organized_files() const {
  return accumulator_.attr("get_organized_files")();
}

}  // namespace host_services
