#pragma once
// Building the host's AI client factory for a job (`AIConfig`, `AIClientFactory` of
// lib.engine.ai_client, bound at load). The factory is handed on unchanged to the
// classifier, renamer, aggregator and rule refinement, and serves all workers. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// AIClientFactory(AIConfig(llm_type="custom", model_name=M, api_base=U, api_key=K)).
nb::object make_client_factory(nb::handle model_name, nb::handle api_base, nb::handle api_key);

}  // namespace host_services
