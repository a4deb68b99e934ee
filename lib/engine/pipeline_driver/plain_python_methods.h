#pragma once
// Gives a bound class's methods the look of ordinary Python methods: nanobind's own
// function objects always put a rendered signature in front of __doc__, so host tools
// that read a method's documentation, or inspect its parameters, would see something
// other than what the driver documents.
#include <nanobind/nanobind.h>

#include <initializer_list>

namespace pipeline_driver {
namespace nb = nanobind;

struct PlainMethod {
  const char* name;
  const char* parameters;  // as written after `self`, e.g. "filelist, status_signal"
  const char* doc;         // nullptr: no documentation text
};

// Replaces each named method of `cls` by a Python function with exactly those parameters,
// which calls the bound implementation and carries exactly `doc`.
void make_plain_python_methods(nb::handle cls, std::initializer_list<PlainMethod> methods);

}  // namespace pipeline_driver
