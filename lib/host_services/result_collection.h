#pragma once
// The host's result accumulator (`ResultAccumulator` of lib.engine.result_accumulator, bound
// at load). `add_classified` and `add_failed` are called from the pool's threads at once;
// after each the accumulator reports the handled count through the progress callback and
// records the file in the checkpoint. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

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
