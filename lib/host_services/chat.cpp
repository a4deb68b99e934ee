/*
 * Prepares chat messages and sends them through the Python client factory. The message classes are
 * found first, then used to build the list that call_with_retry passes on. Finding them tries two
 * modules in turn and falls back to classes made on the spot, so callers get a usable pair either
 * way.
 */
#include "lib/host_services/chat.h"

#include "lib/common/python_boundary.h"
#include "lib/host_services/host_modules.h"

namespace host_services {

using namespace nb::literals;
using python_boundary::is_ordinary_error;

nb::str call_with_retry(nb::handle client_factory, nb::handle messages, RetryPolicy policy) {
  nb::object answer = client_factory.attr("call_with_retry")(
      messages, nb::arg("max_retries") = policy.max_retries,
      nb::arg("timeout") = policy.timeout_seconds);
  // Subclasses of str pass as well. Checking here means the borrow below cannot wrap another type.
  if (!PyUnicode_Check(answer.ptr())) {
    PyErr_Format(PyExc_TypeError, "the model's answer must be a str, not %s",
                 Py_TYPE(answer.ptr())->tp_name);
    throw nb::python_error();
  }
  return nb::borrow<nb::str>(answer);
}

namespace {

// Both kinds from one module, or nothing when that module cannot give them. Only
// ordinary errors mean "cannot be imported"; KeyboardInterrupt and the like go on.
bool try_message_module(const char* module, ChatMessageKinds& kinds) {
  try {
    // Both names are looked up before kinds is touched, so a module with only one of them leaves
    // it unchanged for the next attempt.
    ChatMessageKinds found{import_name(module, "SystemMessage"),
                           import_name(module, "HumanMessage")};
    kinds = std::move(found);
    return true;
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;
    return false;
  }
}

// Creates the class at run time with dataclasses.make_dataclass; content is its only field and so
// its only constructor argument.
nb::object make_plain_record(const char* name, const char* type, const char* records_module) {
  nb::object dataclasses = nb::module_::import_("dataclasses");
  nb::list fields;
  fields.append(nb::make_tuple("content", nb::handle(reinterpret_cast<PyObject*>(&PyUnicode_Type))));
  nb::dict namespace_;
  // Placed in the namespace, type becomes a class attribute shared by all instances, not a field
  // to pass in.
  namespace_["type"] = type;
  nb::object record = dataclasses.attr("make_dataclass")(name, fields, nb::arg("frozen") = true,
                                                         nb::arg("namespace") = namespace_);
  // Pickle finds a class through its module and name, so the module is set explicitly.
  record.attr("__module__") = records_module;
  return record;
}

}  // namespace

// The first module that gives both classes wins, so the pair never mixes classes from two sources.
ChatMessageKinds find_chat_message_kinds(const char* records_module) {
  ChatMessageKinds kinds;
  if (try_message_module("langchain.schema", kinds)) return kinds;
  if (try_message_module("langchain_core.messages", kinds)) return kinds;
  return {make_plain_record("SystemMessage", "system", records_module),
          make_plain_record("HumanMessage", "human", records_module)};
}

nb::list build_chat_messages(const ChatMessageKinds& kinds, nb::handle system_prompt,
                             nb::handle user_prompt) {
  nb::list messages;
  // Passed by keyword, which fits the LangChain classes and the plain records alike.
  messages.append(kinds.system(nb::arg("content") = system_prompt));
  messages.append(kinds.human(nb::arg("content") = user_prompt));
  return messages;
}

}  // namespace host_services
