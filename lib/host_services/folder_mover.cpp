#include "lib/host_services/folder_mover.h"

namespace host_services {

using namespace nb::literals;

FolderMover FolderMover::import_from_host() {
  // As `from lib import ai`: an attribute of the package wins, else the submodule is loaded.
  nb::object package = nb::module_::import_("lib");
  if (nb::hasattr(package, "ai")) return FolderMover(package.attr("ai"));
  return FolderMover(nb::module_::import_("lib.ai"));
}

nb::object FolderMover::move_or_copy_folders(nb::handle organized_folders,
                                             nb::handle output_base_dir, nb::handle is_copy,
                                             nb::handle progress_callback) const {
  return mover_module_.attr("move_or_copy_folders")(
      "organized_folders"_a = organized_folders, "output_base_dir"_a = output_base_dir,
      "is_copy"_a = is_copy, "progress_callback"_a = progress_callback);
}

}  // namespace host_services
