#pragma once
// The empty result of the organisation jobs: {"categories": {}, "unclassified": []}.
// Needs the GIL.
#include <nanobind/nanobind.h>

namespace pipeline_driver {
namespace nb = nanobind;

inline nb::dict empty_organized_map() {
  nb::dict map;
  map["categories"] = nb::dict();
  map["unclassified"] = nb::list();
  return map;
}

}  // namespace pipeline_driver
