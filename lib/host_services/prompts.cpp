/*
 * Calls a template operation chosen by name and checks its answer before C++ treats it as two
 * texts. The checks run from the outside in: the kind of container, its length, then each item,
 * and the first mismatch raises.
 */
#include "lib/host_services/prompts.h"

#include "lib/host_services/host_modules.h"

namespace host_services {

namespace {

[[noreturn]] void raise(PyObject* kind, const char* format, const char* detail) {
  PyErr_Format(kind, format, detail);
  throw nb::python_error();
}

}  // namespace

nb::object import_template_forge() {
  return import_name("lib.engine.template_forge", "TemplateForge");
}

PromptPair build_prompt_pair(const char* operation, const nb::dict& keyword_arguments) {
  nb::object result =
      call_with_named_fields(import_template_forge().attr(operation), keyword_arguments);

  PyObject* raw = result.ptr();
  // Text and bytes are sequences too, so they are refused by name: the str "ab" has length 2 and
  // would otherwise pass as the prompts "a" and "b".
  if (!PySequence_Check(raw) || PyUnicode_Check(raw) || PyBytes_Check(raw)) {
    raise(PyExc_TypeError, "a prompt pair must be a sequence of two texts, not %s",
          Py_TYPE(raw)->tp_name);
  }
  Py_ssize_t size = PySequence_Size(raw);
  if (size < 0) throw nb::python_error();
  if (size != 2) {
    std::string count = std::to_string(size);
    raise(PyExc_ValueError, "a prompt pair must hold exactly two texts, not %s", count.c_str());
  }
  // PySequence_GetItem returns a new reference, which steal takes over, or null with the Python
  // error already set.
  nb::object system = nb::steal(PySequence_GetItem(raw, 0));
  if (!system.is_valid()) throw nb::python_error();
  nb::object user = nb::steal(PySequence_GetItem(raw, 1));
  if (!user.is_valid()) throw nb::python_error();
  for (const nb::object* prompt : {&system, &user}) {
    if (!PyUnicode_Check(prompt->ptr())) {
      raise(PyExc_TypeError, "a prompt must be a str, not %s", Py_TYPE(prompt->ptr())->tp_name);
    }
  }
  // borrow does not check the type, so the loop above must come first.
  return {nb::borrow<nb::str>(system), nb::borrow<nb::str>(user)};
}

}  // namespace host_services
