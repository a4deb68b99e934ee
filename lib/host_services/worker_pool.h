#pragma once
// The host's worker pool (`WorkerPool` of lib.engine.worker_pool, bound at load). The pool
// runs work functions, and calls completion callbacks, on its own threads. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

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

}  // namespace host_services
