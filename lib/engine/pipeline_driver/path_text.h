#pragma once
// Python path texts in and out of the plain path rules. Splitting works on the text's
// UTF-8 form with lone surrogates passed through, so every text survives the round trip.
// Needs the GIL.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>

namespace pipeline_driver {
namespace nb = nanobind;

std::string text_bytes(nb::handle text);
nb::str text_from_bytes(std::string_view bytes);

// The text of a path value (str or os.PathLike giving str); empty when it is neither.
std::optional<nb::str> path_text(nb::handle item);

// The path in the file system's own encoding, for existence queries; empty when the text
// cannot be encoded (such a path names nothing that exists).
std::optional<std::string> native_path(nb::handle text);

nb::str last_component_text(nb::handle text);

}  // namespace pipeline_driver
