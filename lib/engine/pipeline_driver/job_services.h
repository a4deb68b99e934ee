#pragma once
// The services every job assembles afresh from the driver's attributes and options: the
// AI client factory, the content extractor, the language value and the user's rule text.
// Nothing is cached between jobs. Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// Which extractor settings a job gives (the rest keep the extractor's defaults).
enum class ExtractorProfile {
  organize,          // all provider settings, image method default "ocr", speed mode
  organize_folders,  // `is_local` only: folders are judged by path and name
  rename,            // all provider settings, image method default "tesseract"
};

struct JobServices {
  nb::object client_factory;
  nb::object extractor;
};

// AIConfig from aiinfo's "model", "url" and "key" (a missing one is a KeyError), the client
// factory, the extractor settings of the profile and the extractor. `speed_mode` is read
// by the organize profile only.
JobServices assemble_job_services(nb::handle driver, ExtractorProfile profile,
                                  bool speed_mode = false);

// "English" when option `language` lowered is "english", else "Chinese".
nb::object language_value(nb::handle driver);

// options["params"]["custom_prompt"], each with its default (an empty map, the empty text).
nb::object custom_rule_text(nb::handle driver);

// The rule text when it is not empty and not white space only; none otherwise.
nb::object effective_custom_rule(nb::handle rule_text);

}  // namespace pipeline_driver
