#include <nanobind/nanobind.h>

#include "lib/engine/template_forge/template_forge.h"

NB_MODULE(template_forge, m) {}
