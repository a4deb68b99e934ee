#pragma once
// Rule refinement (rule_refinement.cpp; its plain rules in rule_refinement_rules.h). Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// The user's rule refined by the model; a default result whenever that fails.
// `custom_prompt` and `language` must already be texts.
nb::object refine_prompt(nb::handle driver, nb::handle client_factory, nb::handle custom_prompt,
                         nb::handle language);

}  // namespace pipeline_driver
