/*
 * Forwards a chat request to the Python client factory with the policy as keyword arguments, and
 * checks the type of the answer before handing it back.
 */
#include "lib/host_services/ai_chat.h"

namespace host_services {

nb::str call_with_retry(nb::handle client_factory, nb::handle messages, RetryPolicy policy) {
  nb::object answer = client_factory.attr("call_with_retry")(
      messages, nb::arg("max_retries") = policy.max_retries,
      nb::arg("timeout") = policy.timeout_seconds);
  if (!PyUnicode_Check(answer.ptr())) {
    PyErr_Format(PyExc_TypeError, "the model's answer must be a str, not %s",
                 Py_TYPE(answer.ptr())->tp_name);
    // Takes over the pending Python error, so PyErr_Format must run first.
    throw nb::python_error();
  }
  return nb::borrow<nb::str>(answer);
}

}  // namespace host_services
