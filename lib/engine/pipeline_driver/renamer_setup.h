#pragma once
// The renamer of a rename job: its settings record (`RenameConfig`) and the `FileRenamer`,
// both bound from lib.engine.renamer at load. One renamer serves every worker of a batch.
// Needs the GIL.
#include <nanobind/nanobind.h>

#include <optional>

namespace pipeline_driver {
namespace nb = nanobind;

struct RenameSettings {
  nb::object language;
  nb::object custom_prompt;
  nb::object max_chars;
  nb::object is_local;
  nb::object online_model;
  // Given only by the batch rename; the single-file rename keeps the record's default.
  std::optional<nb::object> image_recognition_method;
};

// RenameConfig(language=, custom_prompt=, max_chars=, is_local=, online_model=
// [, image_recognition_method=]), then FileRenamer(client_factory, extractor, config).
nb::object make_renamer(nb::handle client_factory, nb::handle extractor,
                        const RenameSettings& settings);

}  // namespace pipeline_driver
