#include "lib/host_services/host_modules.h"

#include <string>

namespace host_services {

nb::object import_name(const char* module, const char* name) {
  nb::object mod = nb::module_::import_(module);
  if (!nb::hasattr(mod, name)) {
    std::string message = std::string("cannot import name '") + name + "' from '" + module + "'";
    PyErr_SetString(PyExc_ImportError, message.c_str());
    throw nb::python_error();
  }
  return mod.attr(name);
}

namespace {

// The driver module object. Extension modules are never unloaded, so a borrowed
// pointer stays valid for the life of the process (and needs no destructor at exit).
PyObject* bound_module = nullptr;

struct LoadTimeImport {
  const char* module;
  const char* name;
};

constexpr LoadTimeImport kRequiredImports[] = {
    {"logger", "logger"},
    {"lib.engine.ai_client", "AIClientFactory"},
    {"lib.engine.ai_client", "AIConfig"},
    {"lib.engine.content_extractor", "ContentExtractor"},
    {"lib.engine.content_extractor", "ExtractorConfig"},
    {"lib.engine.classifier", "FileClassifier"},
    {"lib.engine.classifier", "ClassifyConfig"},
    {"lib.engine.renamer", "FileRenamer"},
    {"lib.engine.renamer", "RenameConfig"},
    {"lib.engine.category_aggregator", "CategoryAggregator"},
    {"lib.engine.result_accumulator", "ResultAccumulator"},
    {"lib.engine.result_accumulator", "ClassifyResult"},
    {"lib.engine.worker_pool", "WorkerPool"},
};

constexpr const char* kCrashHandlerModule = "lib.crash_handler";
constexpr const char* kCrashHandlerNames[] = {"write_crash_log", "log_operation"};

void bind_crash_handler(nb::module_& driver_module) {
  try {
    // Both names are imported before either is bound, as one `from ... import a, b` does.
    nb::object write_crash_log = import_name(kCrashHandlerModule, kCrashHandlerNames[0]);
    nb::object log_operation = import_name(kCrashHandlerModule, kCrashHandlerNames[1]);
    driver_module.attr(kCrashHandlerNames[0]) = write_crash_log;
    driver_module.attr(kCrashHandlerNames[1]) = log_operation;
  } catch (nb::python_error& error) {
    if (!error.matches(PyExc_ImportError)) throw;
    for (const char* name : kCrashHandlerNames) {
      driver_module.attr(name) =
          nb::cpp_function([](nb::args, nb::kwargs) {}, nb::name(name));
    }
  }
}

}  // namespace

void bind_load_time_names(nb::module_ driver_module) {
  bound_module = driver_module.ptr();
  for (const LoadTimeImport& entry : kRequiredImports) {
    driver_module.attr(entry.name) = import_name(entry.module, entry.name);
  }
  bind_crash_handler(driver_module);
}

nb::object load_time_name(const char* name) {
  return nb::borrow(bound_module).attr(name);
}

HostLogger driver_logger() { return HostLogger(load_time_name("logger")); }

}  // namespace host_services
