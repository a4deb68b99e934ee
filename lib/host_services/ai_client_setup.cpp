/*
 * Builds the Python config first, because the factory's constructor takes it as its argument; the
 * three caller values go in unchanged, and a Python error from either step propagates.
 */
#include "lib/host_services/ai_client_setup.h"

#include "lib/host_services/load_time_bindings.h"

namespace host_services {

using namespace nb::literals;

nb::object make_client_factory(nb::handle model_name, nb::handle api_base, nb::handle api_key) {
  nb::object config = load_time_name("AIConfig")("llm_type"_a = "custom",
                                                 "model_name"_a = model_name,
                                                 "api_base"_a = api_base, "api_key"_a = api_key);
  return load_time_name("AIClientFactory")(config);
}

}  // namespace host_services
