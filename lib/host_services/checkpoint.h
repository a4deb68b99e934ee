#pragma once
// The host's task checkpoint (lib.task_checkpoint), which lets an interrupted file
// organisation run be resumed. Imported at every run, never at load. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

class CheckpointStorage {
 public:
  // `from lib.task_checkpoint import task_checkpoint, TaskCheckpoint, merge_organized_results`;
  // a missing module or name raises ImportError.
  static CheckpointStorage import_from_host();

  // TaskCheckpoint.load(): an unfinished run's data, or a false value.
  nb::object load() const;
  // TaskCheckpoint.build_partial_result(data): that run's organised-files map.
  nb::object build_partial_result(nb::handle data) const;
  // task_checkpoint.initialize(options, files): starts the checkpoint of a fresh run.
  void initialize(nb::handle options, nb::handle files_to_process) const;
  // task_checkpoint.complete(): closes it after a finished run.
  void complete() const;
  // merge_organized_results(old, new).
  nb::object merge(nb::handle old_result, nb::handle new_result) const;

  // The shared checkpoint object, which the result accumulator records into.
  nb::handle shared_checkpoint() const { return shared_checkpoint_; }

 private:
  CheckpointStorage(nb::object shared_checkpoint, nb::object checkpoint_class, nb::object merge)
      : shared_checkpoint_(std::move(shared_checkpoint)),
        checkpoint_class_(std::move(checkpoint_class)),
        merge_(std::move(merge)) {}

  nb::object shared_checkpoint_;
  nb::object checkpoint_class_;
  nb::object merge_;
};

}  // namespace host_services
