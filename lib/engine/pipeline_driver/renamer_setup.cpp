#include "lib/engine/pipeline_driver/renamer_setup.h"

#include "lib/host_services/keyword_call.h"
#include "lib/host_services/load_time_bindings.h"

namespace pipeline_driver {

nb::object make_renamer(nb::handle client_factory, nb::handle extractor,
                        const RenameSettings& settings) {
  nb::dict fields;
  fields["language"] = settings.language;
  fields["custom_prompt"] = settings.custom_prompt;
  fields["max_chars"] = settings.max_chars;
  fields["is_local"] = settings.is_local;
  fields["online_model"] = settings.online_model;
  if (settings.image_recognition_method) {
    fields["image_recognition_method"] = *settings.image_recognition_method;
  }
  nb::object config =
      host_services::call_with_named_fields(host_services::load_time_name("RenameConfig"), fields);
  return host_services::load_time_name("FileRenamer")(client_factory, extractor, config);
}

}  // namespace pipeline_driver
