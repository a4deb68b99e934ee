#pragma once
// The AI connection and the provider settings (provider_settings.cpp; its plain rules in
// provider_settings_rules.h). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// Prepares and tests the AI connection; false after a failed test (reason emitted on the
// stored `errormsg_signal`).
nb::object init(nb::handle driver, nb::handle errormsg_signal);

// Provider settings: each resolver answers the pair (True, {"url", "key", "model"}).
nb::object resolve_api_keys(nb::handle driver);
nb::object resolve_chatgpt_keys(nb::handle driver);
nb::object resolve_deepseek_keys(nb::handle driver);
nb::object resolve_qwen_keys(nb::handle driver);
nb::object resolve_local_keys(nb::handle driver);
// Sets `max_worker` for online providers.
void configure_thread_count_online(nb::handle driver);

}  // namespace pipeline_driver
