/*
 * Splits a Python iterable into exactly two values and raises a Python error for other shapes.
 * unpack_pair draws both through next_item, then asks for a third that must not exist.
 */
#include "lib/engine/pipeline_driver/python_values.h"

namespace pipeline_driver {
namespace {

nb::object next_item(nb::handle iterator, int taken) {
  nb::object item = nb::steal(PyIter_Next(iterator.ptr()));
  if (item.is_valid()) return item;
  // PyIter_Next returns null both at the end and on failure; only a pending error tells them
  // apart, and it is passed on unchanged.
  if (PyErr_Occurred()) throw nb::python_error();
  PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", taken);
  throw nb::python_error();
}

}  // namespace

std::pair<nb::object, nb::object> unpack_pair(nb::handle value) {
  nb::object iterator = nb::steal(PyObject_GetIter(value.ptr()));
  if (!iterator.is_valid()) {
    // Only a TypeError is reworded; other errors from __iter__ propagate as they are.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %s object",
                 Py_TYPE(value.ptr())->tp_name);
    throw nb::python_error();
  }
  nb::object first = next_item(iterator, 0);
  nb::object second = next_item(iterator, 1);
  nb::object extra = nb::steal(PyIter_Next(iterator.ptr()));
  if (extra.is_valid()) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    throw nb::python_error();
  }
  if (PyErr_Occurred()) throw nb::python_error();
  return {std::move(first), std::move(second)};
}

}  // namespace pipeline_driver
