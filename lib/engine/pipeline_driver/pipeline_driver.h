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

// Prepares and tests the AI connection; false after a failed test (reason emitted).
nb::object init(nb::handle driver, nb::handle errormsg_signal);

// Provider settings: each resolver answers the pair (True, {"url", "key", "model"}).
nb::object resolve_api_keys(nb::handle driver);
nb::object resolve_chatgpt_keys(nb::handle driver);
nb::object resolve_deepseek_keys(nb::handle driver);
nb::object resolve_qwen_keys(nb::handle driver);
nb::object resolve_local_keys(nb::handle driver);
void configure_thread_count_online(nb::handle driver);

// Work items: (list of {"file_path", "file"}, count) and (list of {"folder_path",
// "folder_name"}, count).
nb::object filter_files(nb::handle driver, nb::handle filelist);
nb::object scan_folders(nb::handle driver, nb::handle paths);

// The user's rule refined by the model; a default result whenever that fails.
// `custom_prompt` and `language` must already be texts.
nb::object refine_prompt(nb::handle driver, nb::handle client_factory, nb::handle custom_prompt,
                         nb::handle language);

// The jobs; each reads the driver's attributes and options afresh.
nb::object organize(nb::handle driver, nb::handle progress_changed);
nb::object organize_folders(nb::handle driver, nb::handle progress_changed);
nb::object execute_folder_operations(nb::handle driver, nb::handle organized_folders,
                                     nb::handle progress_changed);
nb::object rename_files(nb::handle driver, nb::handle filelist, nb::handle status_signal);
nb::object rename_single_file(nb::handle driver, nb::handle filepath, nb::handle status_signal,
                              nb::handle oldname);

}  // namespace pipeline_driver
