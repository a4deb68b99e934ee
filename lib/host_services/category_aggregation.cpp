/*
 * Creates the Python aggregator once, in the constructor, and forwards both operations to that
 * same object, so any state it keeps is shared between calls.
 */
#include "lib/host_services/category_aggregation.h"

#include "lib/host_services/load_time_bindings.h"

namespace host_services {

using namespace nb::literals;

CategoryAggregator::CategoryAggregator(nb::handle client_factory, nb::handle language)
    : aggregator_(load_time_name("CategoryAggregator")("client_factory"_a = client_factory,
                                                       "language"_a = language)) {}

nb::object CategoryAggregator::aggregate(nb::handle organized_files,
                                         nb::handle max_categories) const {
  // The limit is passed on as received, with no range check here; the method's const covers only
  // the held reference, not the Python object.
  return aggregator_.attr("aggregate")(organized_files, "max_categories"_a = max_categories);
}

nb::object CategoryAggregator::post_merge(nb::handle organized_files) const {
  return aggregator_.attr("post_merge")(organized_files);
}

}  // namespace host_services
