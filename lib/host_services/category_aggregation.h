#pragma once
// The host's category aggregator (`CategoryAggregator` of lib.engine.category_aggregator,
// bound at load), which merges the categories of a file organisation run into fewer.
// Called from the job's own thread. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

class CategoryAggregator {
 public:
  // CategoryAggregator(client_factory=F, language=L).
  CategoryAggregator(nb::handle client_factory, nb::handle language);

  // aggregate(organized_files, max_categories=M): at most M categories.
  nb::object aggregate(nb::handle organized_files, nb::handle max_categories) const;
  // post_merge(organized_files): tidied, without a limit.
  nb::object post_merge(nb::handle organized_files) const;

 private:
  nb::object aggregator_;
};

}  // namespace host_services
