/*
 * Sets a driver's starting state after checking options as a map: separate empty records for the
 * access settings, max_worker at 4 and the built-in model off.
 */
#include "lib/engine/pipeline_driver/pipeline_driver.h"

namespace pipeline_driver {

void construct(nb::handle driver, nb::handle options) {
  host_services::require_map_argument(options, "PipelineDriver", "options");
  driver.attr("options") = options;  // the host's own dictionary, not a copy
  driver.attr("aiinfo") = nb::dict();
  driver.attr("moonshot_info") = nb::dict();
  driver.attr("doubao_info") = nb::dict();
  driver.attr("max_worker") = 4;
  driver.attr("_use_builtin_model") = false;
}

}  // namespace pipeline_driver
