#pragma once
// The host's folder mover (module `ai` of the package `lib`), imported at each use. It
// moves or copies the folders of an organised-folders map into a target folder and
// reports progress through a callback, on whatever thread it likes. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

class FolderMover {
 public:
  // `from lib import ai`; a missing module raises ImportError.
  static FolderMover import_from_host();

  // ai.move_or_copy_folders(organized_folders=M, output_base_dir=D, is_copy=B,
  // progress_callback=F); its result as given.
  nb::object move_or_copy_folders(nb::handle organized_folders, nb::handle output_base_dir,
                                  nb::handle is_copy, nb::handle progress_callback) const;

 private:
  explicit FolderMover(nb::object mover_module) : mover_module_(std::move(mover_module)) {}
  nb::object mover_module_;
};

}  // namespace host_services
