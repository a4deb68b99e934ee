#pragma once
// Building the host's content extractor (`ExtractorConfig`, `ContentExtractor` of
// lib.engine.content_extractor, bound at load) and releasing its cache. One extractor
// serves every worker of a job. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// ExtractorConfig(**fields): the named fields in the order the dict holds them; fields left
// out take the record's own defaults.
nb::object make_extractor_config(nb::dict fields);

// ContentExtractor(config).
nb::object make_content_extractor(nb::handle config);

// extractor.clear_cache(): drops the cache of earlier extractions.
void clear_extractor_cache(nb::handle extractor);

}  // namespace host_services
