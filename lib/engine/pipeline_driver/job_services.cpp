/*
 * Turns the driver's attributes and options into the objects a job works with.
 * assemble_job_services comes first and yields the client factory and extractor; make_job_renamer
 * then takes both and adds its own configuration. Settings are gathered in dicts, where leaving a
 * key out differs from giving it None.
 */
#include "lib/engine/pipeline_driver/job_services.h"

#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/files.h"
#include "lib/host_services/host_modules.h"

namespace pipeline_driver {

namespace {

nb::dict extractor_fields(nb::handle driver, nb::handle aiinfo, ExtractorProfile profile,
                          bool speed_mode) {
  nb::dict fields;
  // Returns early with one field, so the provider keys are absent from the dict rather than empty.
  if (profile == ExtractorProfile::organize_folders) {
    fields["is_local"] = option_or(driver, "islocal", nb::bool_(false));
    return fields;
  }
  const char* image_method = profile == ExtractorProfile::organize ? "ocr" : "tesseract";
  fields["api_key"] = nb::object(aiinfo["key"]);
  // A missing moonshot key becomes "", whereas the aiinfo entries around it are indexed and raise.
  fields["moonshot_key"] = driver.attr("moonshot_info").attr("get")("key", "");
  fields["is_local"] = option_or(driver, "islocal", nb::bool_(false));
  fields["image_recognition_method"] = option_or(driver, "pic_mode", nb::str(image_method));
  fields["online_model"] = option_or_none(driver, "onlinemodel");
  fields["api_base"] = nb::object(aiinfo["url"]);
  fields["model_name"] = nb::object(aiinfo["model"]);
  fields["doubao_info"] = driver.attr("doubao_info");
  if (profile == ExtractorProfile::organize) fields["speed_mode"] = nb::bool_(speed_mode);
  return fields;
}

}  // namespace

JobServices assemble_job_services(nb::handle driver, ExtractorProfile profile, bool speed_mode) {
  nb::object aiinfo = driver.attr("aiinfo");
  // All three are read for every profile, so a folder job also fails on a missing key, though its
  // extractor fields leave them out.
  nb::object model_name = aiinfo["model"];
  nb::object api_base = aiinfo["url"];
  nb::object api_key = aiinfo["key"];
  nb::object client_factory = host_services::make_client_factory(model_name, api_base, api_key);
  nb::object settings =
      host_services::make_extractor_config(extractor_fields(driver, aiinfo, profile, speed_mode));
  return JobServices{client_factory, host_services::make_content_extractor(settings)};
}

nb::object make_job_renamer(nb::handle driver, const JobServices& services, nb::handle is_local,
                            const std::optional<nb::object>& image_recognition_method) {
  // The limit is worked out from the caller's `is_local`, the same value passed on below, so the
  // two agree.
  nb::object max_chars = host_services::max_chars_for_user(is_local);
  nb::dict fields;
  fields["language"] = language_value(driver);
  fields["custom_prompt"] = custom_prompt_option(driver);
  fields["max_chars"] = max_chars;
  fields["is_local"] = is_local;
  fields["online_model"] = option_or_none(driver, "onlinemodel");
  // An empty optional leaves the field out; one that holds None still passes None on.
  if (image_recognition_method) fields["image_recognition_method"] = *image_recognition_method;
  nb::object config =
      host_services::call_with_named_fields(host_services::load_time_name("RenameConfig"), fields);
  return host_services::load_time_name("FileRenamer")(services.client_factory, services.extractor,
                                                      config);
}

}  // namespace pipeline_driver
