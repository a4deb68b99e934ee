#pragma once
// The renamer of a rename job: its settings record (`RenameConfig`) and the `FileRenamer`,
// both bound from lib.engine.renamer at load. One renamer serves every worker of a batch.
// Needs the GIL.
#include <nanobind/nanobind.h>

#include <optional>

#include "lib/engine/pipeline_driver/job_services.h"

namespace pipeline_driver {
namespace nb = nanobind;

// RenameConfig(language=, custom_prompt=, max_chars=, is_local=, online_model=
// [, image_recognition_method=]) from the driver's options, with the host's content limit
// for `is_local`; then FileRenamer(client_factory, extractor, config). Only the batch
// rename gives an image recognition method; the single-file rename keeps the default.
nb::object make_job_renamer(nb::handle driver, const JobServices& services, nb::handle is_local,
                            const std::optional<nb::object>& image_recognition_method);

}  // namespace pipeline_driver
