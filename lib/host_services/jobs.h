#pragma once
// Running a job's work: the host's worker pool and the accumulator of a file organisation
// run's results. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// The host's worker pool (`WorkerPool` of lib.engine.worker_pool, bound at load). The pool
// runs work functions, and calls completion callbacks, on its own threads.
class WorkerPool {
 public:
  // WorkerPool(max_workers=N, name=text).
  WorkerPool(nb::handle max_workers, const char* name);

  // map(work, items, timeout_per_item=T): returns once every item has finished or timed out.
  void map(nb::handle work, nb::handle items, int timeout_per_item) const;
  // The same with on_complete=callback, which the pool calls once per item with the item
  // and its outcome record.
  void map(nb::handle work, nb::handle items, int timeout_per_item, nb::handle on_complete) const;

 private:
  nb::object pool_;
};

// Reading one outcome record (fields `success`, `result`, `error`).
// The item's result when the work returned in time with something true, else none.
nb::object usable_result_of(nb::handle outcome);
// The pool's `error` field.
nb::object error_of(nb::handle outcome);

// The host's result accumulator (`ResultAccumulator` of lib.engine.result_accumulator, bound
// at load). `add_classified` and `add_failed` are called from the pool's threads at once;
// after each the accumulator reports the handled count through the progress callback and
// records the file in the checkpoint.
class ResultAccumulator {
 public:
  // ResultAccumulator(total_files=N, checkpoint=C, progress_callback=F).
  ResultAccumulator(long long total_files, nb::handle checkpoint, nb::handle progress_callback);

  void add_classified(nb::handle path, nb::handle file_name, nb::handle result) const;
  void add_failed(nb::handle path, nb::handle file_name, const char* reason) const;
  // The organised-files map of everything recorded.
  nb::object get_organized_files() const;

 private:
  nb::object accumulator_;
};

}  // namespace host_services
