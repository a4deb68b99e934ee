/*
 * Forwards per-file outcomes to a Python accumulator that the constructor builds; the counts and
 * records live in that object, which is why the recording methods can be const.
 */
#include "lib/host_services/result_collection.h"

#include "lib/host_services/load_time_bindings.h"

namespace host_services {

using namespace nb::literals;

// The arguments go by keyword, so these literals must match the Python constructor's parameter
// names.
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
  // The call converts the reason to a Python str, so the caller's buffer need only last until it
  // returns.
  accumulator_.attr("add_failed")(path, file_name, reason);
}

nb::object ResultAccumulator::get_organized_files() const {
  return accumulator_.attr("get_organized_files")();
}

}  // namespace host_services
