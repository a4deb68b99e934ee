/*
 * Builds the renamer of a rename job. The driver's options are gathered into a dict whose keys
 * become the named fields of RenameConfig, and that config joins the job's client factory and
 * extractor in a FileRenamer.
 */
#include "lib/engine/pipeline_driver/renamer_setup.h"

#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/host_services/content_limit.h"
#include "lib/host_services/keyword_call.h"
#include "lib/host_services/load_time_bindings.h"

namespace pipeline_driver {

nb::object make_job_renamer(nb::handle driver, const JobServices& services, nb::handle is_local,
                            const std::optional<nb::object>& image_recognition_method) {
  nb::object max_chars = host_services::max_chars_for_user(is_local);
  nb::dict fields;
  fields["language"] = language_value(driver);
  fields["custom_prompt"] = custom_rule_text(driver);
  fields["max_chars"] = max_chars;
  fields["is_local"] = is_local;
  fields["online_model"] = option_or_none(driver, "onlinemodel");
  // The key is left out when no method is given, so the default stays in force. An optional that
  // holds None would still be passed on as a value.
  if (image_recognition_method) fields["image_recognition_method"] = *image_recognition_method;
  nb::object config =
      host_services::call_with_named_fields(host_services::load_time_name("RenameConfig"), fields);
  return host_services::load_time_name("FileRenamer")(services.client_factory, services.extractor,
                                                      config);
}

}  // namespace pipeline_driver
