#pragma once
// PipelineDriver: the entry point the host constructs from its option dictionary.
//
// All of a driver's state lives in its Python instance dictionary (`options`, `aiinfo`,
// `moonshot_info`, `doubao_info`, `max_worker`, `_use_builtin_model`, and
// `errormsg_signal` once `init` ran), so what the host assigns is what the next call
// reads. Every function here takes the driver object and needs the GIL; the host calls
// one method at a time, so none of them locks.
#include <nanobind/nanobind.h>

#include "lib/common/python_boundary.h"

namespace pipeline_driver {
namespace nb = nanobind;

// The boundary's conversions, which every part of the driver uses.
using python_boundary::is_map;
using python_boundary::is_ordinary_error;
using python_boundary::is_text;
using python_boundary::is_truthy;
using python_boundary::plain_text;
using python_boundary::str_of;
using python_boundary::text_bytes;
using python_boundary::text_from_bytes;
using python_boundary::unpack_pair;

// The C++ side of a driver instance; it carries nothing, the instance dictionary does.
struct PipelineDriver {};

}  // namespace pipeline_driver

// The driver's operations and jobs, one header each, as the binding calls them.
#include "lib/engine/pipeline_driver/folder_organize_run.h"
#include "lib/engine/pipeline_driver/input_filtering.h"
#include "lib/engine/pipeline_driver/organize_run.h"
#include "lib/engine/pipeline_driver/provider_settings.h"
#include "lib/engine/pipeline_driver/rename_run.h"
#include "lib/engine/pipeline_driver/rule_refinement.h"
