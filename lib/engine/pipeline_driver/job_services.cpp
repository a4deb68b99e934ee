#include "lib/engine/pipeline_driver/job_services.h"

#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/ai_client_setup.h"
#include "lib/host_services/extractor_setup.h"

namespace pipeline_driver {

namespace {

nb::dict extractor_fields(nb::handle driver, nb::handle aiinfo, ExtractorProfile profile,
                          bool speed_mode) {
  nb::dict fields;
  if (profile == ExtractorProfile::organize_folders) {
    fields["is_local"] = option_or(driver, "islocal", nb::bool_(false));
    return fields;
  }
  const char* image_method = profile == ExtractorProfile::organize ? "ocr" : "tesseract";
  fields["api_key"] = nb::object(aiinfo["key"]);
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
  nb::object model_name = aiinfo["model"];
  nb::object api_base = aiinfo["url"];
  nb::object api_key = aiinfo["key"];
  nb::object client_factory = host_services::make_client_factory(model_name, api_base, api_key);
  nb::object settings =
      host_services::make_extractor_config(extractor_fields(driver, aiinfo, profile, speed_mode));
  return JobServices{client_factory, host_services::make_content_extractor(settings)};
}

nb::object language_value(nb::handle driver) {
  nb::object lowered = option_or(driver, "language", nb::str("")).attr("lower")();
  return nb::str(lowered.equal(nb::str("english")) ? "English" : "Chinese");
}

nb::object custom_rule_text(nb::handle driver) {
  return option_or(driver, "params", nb::dict()).attr("get")("custom_prompt", "");
}

nb::object effective_custom_rule(nb::handle rule_text) {
  // As `text if text and text.strip() else None`.
  if (!is_truthy(rule_text) || !is_truthy(rule_text.attr("strip")())) return nb::none();
  return nb::borrow(rule_text);
}

}  // namespace pipeline_driver
