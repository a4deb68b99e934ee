/*
 * Asks the host for the content limit, passing the flag by keyword and returning the answer
 * unconverted.
 */
#include "lib/host_services/content_limit.h"

#include "lib/host_services/host_module.h"

namespace host_services {

using namespace nb::literals;

nb::object max_chars_for_user(nb::handle is_local) {
  return import_name("lib.common", "Common").attr("get_max_chars_for_user")("is_local"_a = is_local);
}

}  // namespace host_services
