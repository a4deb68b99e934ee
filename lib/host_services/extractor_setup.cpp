/*
 * Builds the host's extractor in two steps, first a config from named fields and then the
 * extractor from that config, and clears the cache of an extractor passed in.
 */
#include "lib/host_services/extractor_setup.h"

#include "lib/host_services/keyword_call.h"
#include "lib/host_services/load_time_bindings.h"

namespace host_services {

nb::object make_extractor_config(nb::dict fields) {
  return call_with_named_fields(load_time_name("ExtractorConfig"), fields);
}

nb::object make_content_extractor(nb::handle config) {
  return load_time_name("ContentExtractor")(config);
}

void clear_extractor_cache(nb::handle extractor) { extractor.attr("clear_cache")(); }

}  // namespace host_services
