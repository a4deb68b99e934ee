#pragma once
// Chat with the models: calls through the host's AI client factory and the chat message
// kinds. Every function here needs the GIL; the factory releases it while it waits on a
// model, and accepts concurrent calls.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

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

}  // namespace host_services
