#pragma once
// Reading the host's option dictionary, afresh at every call: plain values, the language
// value and the user's rule (`custom_prompt`). Needs the GIL.
#include <nanobind/nanobind.h>

#include "lib/engine/pipeline_driver/pipeline_driver.h"

namespace pipeline_driver {
namespace nb = nanobind;

// options.get(key, fallback).
inline nb::object option_or(nb::handle driver, const char* key, nb::handle fallback) {
  return driver.attr("options").attr("get")(key, fallback);
}

inline nb::object option_or_none(nb::handle driver, const char* key) {
  return option_or(driver, key, nb::none());
}

// options[key]: a missing key is a KeyError that leaves the caller.
inline nb::object option_at(nb::handle driver, const char* key) {
  return driver.attr("options")[key];
}

// "English" when option `language` lowered is "english", else "Chinese".
inline nb::object language_value(nb::handle driver) {
  nb::object lowered = option_or(driver, "language", nb::str("")).attr("lower")();
  return nb::str(lowered.equal(nb::str("english")) ? "English" : "Chinese");
}

// options["params"]["custom_prompt"], each with its default (an empty map, the empty text).
inline nb::object custom_prompt_option(nb::handle driver) {
  return option_or(driver, "params", nb::dict()).attr("get")("custom_prompt", "");
}

// The user's rule when it is not empty and not white space only; none otherwise.
inline nb::object effective_custom_prompt(nb::handle custom_prompt) {
  // As `text if text and text.strip() else None`.
  if (!is_truthy(custom_prompt) || !is_truthy(custom_prompt.attr("strip")())) return nb::none();
  return nb::borrow(custom_prompt);
}

}  // namespace pipeline_driver
