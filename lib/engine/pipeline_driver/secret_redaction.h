#pragma once
// Masks the driver's access keys in a text before it is logged or emitted. The keys are
// those of `aiinfo`, `moonshot_info`, `doubao_info` and every option whose name ends in
// "key", when at least four characters long and not the built-in model's fixed key.
// Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>

namespace pipeline_driver {
namespace nb = nanobind;

std::string without_secrets(nb::handle driver, std::string text);

}  // namespace pipeline_driver
