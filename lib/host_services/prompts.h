#pragma once
// Prompt pairs from the template module `lib.engine.template_forge`. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

struct PromptPair {
  nb::str system;
  nb::str user;
};

// Imports `TemplateForge` afresh on every call, so a missing template module fails only
// the operations that need a prompt pair (ImportError), never a module load.
nb::object import_template_forge();

// TemplateForge.<operation>(**keyword_arguments), checked to be a sequence of exactly two
// texts: TypeError when it is no sequence or holds other kinds, ValueError for another length.
PromptPair build_prompt_pair(const char* operation, const nb::dict& keyword_arguments);

}  // namespace host_services
