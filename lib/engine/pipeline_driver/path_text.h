#pragma once
// Python path values for the plain path rules, which work on the UTF-8 of texts
// (host_services::text_bytes). Needs the GIL.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>

#include "lib/engine/pipeline_driver/pipeline_driver.h"

namespace pipeline_driver {
namespace nb = nanobind;

// The text of a path value (str or os.PathLike giving str); empty when it is neither.
std::optional<nb::str> path_text(nb::handle item);

// The path in the file system's own encoding, for existence queries; empty when the text
// cannot be encoded (such a path names nothing that exists).
std::optional<std::string> native_path(nb::handle text);

nb::str last_component_text(nb::handle text);

}  // namespace pipeline_driver
