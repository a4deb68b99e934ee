#pragma once
// Chat with the models: the host's AI client factory and its calls, the chat message kinds,
// the API layer's circuit breaker and the built-in local model. Every function here needs
// the GIL; the factory releases it while it waits on a model, and accepts concurrent calls.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// Building the host's AI client factory for a job (`AIConfig`, `AIClientFactory` of
// lib.engine.ai_client, bound at load). The factory is handed on unchanged to the
// classifier, renamer, aggregator and rule refinement, and serves all workers.
// AIClientFactory(AIConfig(llm_type="custom", model_name=M, api_base=U, api_key=K)).
nb::object make_client_factory(nb::handle model_name, nb::handle api_base, nb::handle api_key);

// Chat calls through the host's AI client factory (`lib.engine.ai_client`).
struct RetryPolicy {
  int max_retries;      // how many times a failed request is tried again
  int timeout_seconds;
};

// client_factory.call_with_retry(messages, max_retries=R, timeout=T). The answer must be a
// text: any other kind raises TypeError. Failures of the call itself propagate as raised.
nb::str call_with_retry(nb::handle client_factory, nb::handle messages, RetryPolicy policy);

// The two chat message kinds the engine sends to a model, and the message list it sends.
struct ChatMessageKinds {
  nb::object system;  // SystemMessage, built with content=<text>
  nb::object human;   // HumanMessage, built with content=<text>
};

// LangChain's kinds from `langchain.schema` when that module can be imported, otherwise
// from `langchain_core.messages` (where current LangChain keeps them), otherwise plain
// frozen records of our own with a `content` text and the LangChain-style `type`
// ("system", "human"), attributed to the module `records_module`.
ChatMessageKinds find_chat_message_kinds(const char* records_module);

// [SystemMessage(content=system_prompt), HumanMessage(content=user_prompt)], system first.
nb::list build_chat_messages(const ChatMessageKinds& kinds, nb::handle system_prompt,
                             nb::handle user_prompt);

// The host's API management module `lib.api_manager`, imported at each use.
// reset_circuit_breaker() at the start of a batch job. Any failure (module or function
// missing, an error inside) is swallowed: a stale breaker must not stop a job.
void reset_circuit_breaker_quietly();

// The host's local model module `lib.local_model`, imported at each use (never at load),
// so a host that installs or replaces it later is heard. Import failures and the
// module's own errors leave as Python errors for the caller to judge.
// get_local_model(): the built-in model object (is_loaded(), get_model_path()).
nb::object get_local_model();

// test_builtin_model(): its answer as given, normally the pair (ready, message).
nb::object test_builtin_model();

}  // namespace host_services
