#pragma once
// Parsed JSON as the Python values the interpreter's own parser would give. Needs the GIL.
#include <nanobind/nanobind.h>
#include <nlohmann/json.hpp>

namespace pipeline_driver {
namespace nb = nanobind;

nb::object python_value(const nlohmann::json& value);

}  // namespace pipeline_driver
