// Single-file rename: one proposed name for one file, reported through the host's status
// signal and returned. The file itself is not touched.
#include "lib/engine/pipeline_driver/single_file_rename.h"

#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/job_services.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/files.h"

namespace pipeline_driver {

nb::object rename_single_file(nb::handle driver, nb::handle filepath, nb::handle status_signal,
                              nb::handle /*oldname*/) {
  const JobServices services = assemble_job_services(driver, ExtractorProfile::rename);
  nb::object renamer = make_job_renamer(
      driver, services, option_or(driver, "islocal", nb::bool_(false)), std::nullopt);
  nb::object metadata = host_services::metadata_or_empty(filepath);
  nb::object result = renamer.attr("rename")(filepath, metadata);
  nb::object new_name = nb::object(result.attr("status")).equal(nb::str("success"))
                            ? nb::object(result.attr("new_name"))
                            : nb::none();
  status_signal.attr("status_changed").attr("emit")(new_name);
  return new_name;
}

}  // namespace pipeline_driver
