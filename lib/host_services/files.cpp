/*
 * Runs the host's extractor on one path and turns its outcome into a failure flag and a checked
 * text.
 */
#include "lib/host_services/files.h"

namespace host_services {

ExtractedContent extract_content(nb::handle extractor, nb::handle path, nb::handle max_chars) {
  nb::object outcome = extractor.attr("extract")(path, nb::arg("max_chars") = max_chars);
  // An error of None gives 0 and the text is read; a non-empty message gives 1 and the text is
  // never touched; -1 means the truth test itself raised.
  int failed = PyObject_IsTrue(outcome.attr("error").ptr());
  if (failed < 0) throw nb::python_error();
  if (failed) return {true, nb::str("")};
  nb::object text = outcome.attr("text");
  if (!PyUnicode_Check(text.ptr())) {
    PyErr_Format(PyExc_TypeError, "the extracted text must be a str, not %s",
                 Py_TYPE(text.ptr())->tp_name);
    throw nb::python_error();
  }
  return {false, nb::borrow<nb::str>(text)};
}

}  // namespace host_services
