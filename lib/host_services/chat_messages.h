#pragma once
// The two chat message kinds the engine sends to a model, and the message list it sends.
// Every function here needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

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
