#pragma once
// Reading the host's option dictionary and the driver's attributes. Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

// options.get(key, fallback): the host's current dictionary, read afresh at every call.
inline nb::object option_or(nb::handle driver, const char* key, nb::handle fallback) {
  return driver.attr("options").attr("get")(key, fallback);
}

inline nb::object option_or_none(nb::handle driver, const char* key) {
  return option_or(driver, key, nb::none());
}

// options[key]: a missing key is a KeyError that leaves the caller.
inline nb::object option_at(nb::handle driver, const char* key) {
  return driver.attr("options")[key];
}

}  // namespace pipeline_driver
