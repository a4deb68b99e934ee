/*
 * Forwards checkpoint work to three Python objects that import_from_host fetches together: the
 * shared instance takes initialize and complete, the class answers load and build_partial_result,
 * and a plain callable merges two results. The class keeps no state of its own beyond these
 * references, and Python errors from the calls pass through uncaught.
 */
#include "lib/host_services/checkpoint.h"

#include "lib/host_services/host_modules.h"

namespace host_services {

namespace {
constexpr const char* kCheckpointModule = "lib.task_checkpoint";
}  // namespace

CheckpointStorage CheckpointStorage::import_from_host() {
  // All three names are fetched before the storage is built, so a missing one raises here and no
  // half-filled storage exists.
  nb::object shared_checkpoint = import_name(kCheckpointModule, "task_checkpoint");
  nb::object checkpoint_class = import_name(kCheckpointModule, "TaskCheckpoint");
  nb::object merge = import_name(kCheckpointModule, "merge_organized_results");
  return CheckpointStorage(std::move(shared_checkpoint), std::move(checkpoint_class),
                           std::move(merge));
}

nb::object CheckpointStorage::load() const { return checkpoint_class_.attr("load")(); }

nb::object CheckpointStorage::build_partial_result(nb::handle data) const {
  return checkpoint_class_.attr("build_partial_result")(data);
}

void CheckpointStorage::initialize(nb::handle options, nb::handle files_to_process) const {
  shared_checkpoint_.attr("initialize")(options, files_to_process);
}

void CheckpointStorage::complete() const { shared_checkpoint_.attr("complete")(); }

nb::object CheckpointStorage::merge(nb::handle old_result, nb::handle new_result) const {
  return merge_(old_result, new_result);
}

}  // namespace host_services
