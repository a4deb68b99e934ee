// Python binding of PipelineDriver: the class as the host sees it (construction, the method
// table, methods that look like ordinary Python methods) and the argument kinds. The work is
// done by the driver's operations and jobs (pipeline_driver.h).
#include <nanobind/nanobind.h>

#include <initializer_list>
#include <string>

#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/host_modules.h"
#include "lib/common/python_boundary.h"

namespace nb = nanobind;
namespace pd = pipeline_driver;

namespace {

using Self = nb::pointer_and_handle<pd::PipelineDriver>;

// Sets the six attributes in order; `options` is the host's own dictionary, not a copy.
void construct(pd::PipelineDriver* self, nb::handle options) {
  python_boundary::require_map_argument(options, "PipelineDriver", "options");
  new (self) pd::PipelineDriver();
  // The instance is registered before __init__ runs, so its Python object can be found.
  nb::handle driver = nb::find(self);
  driver.attr("options") = options;
  driver.attr("aiinfo") = nb::dict();
  driver.attr("moonshot_info") = nb::dict();
  driver.attr("doubao_info") = nb::dict();
  driver.attr("max_worker") = 4;
  driver.attr("_use_builtin_model") = false;
}

nb::object bound_rename(Self self, nb::handle filelist, nb::handle status_signal) {
  python_boundary::require_list_argument(filelist, "rename", "filelist");
  return pd::rename_files(self.h, filelist, status_signal);
}

nb::object rename_single_file(Self self, nb::handle filepath, nb::handle status_signal,
                              nb::handle oldname) {
  python_boundary::require_text_argument(filepath, "renameSingleFile", "filepath");
  python_boundary::require_text_argument(oldname, "renameSingleFile", "oldname");
  return pd::rename_single_file(self.h, filepath, status_signal, oldname);
}

nb::object refine_prompt(Self self, nb::handle client_factory, nb::handle custom_prompt,
                         nb::handle language) {
  python_boundary::require_text_argument(custom_prompt, "_refine_prompt", "custom_prompt");
  python_boundary::require_text_argument(language, "_refine_prompt", "language");
  return pd::refine_prompt(self.h, client_factory, custom_prompt, language);
}

// nanobind's own function objects always put a rendered signature in front of __doc__, so
// host tools that read a method's documentation, or inspect its parameters, would see
// something other than what the driver documents.
struct PlainMethod {
  const char* name;
  const char* parameters;  // as written after `self`, e.g. "filelist, status_signal"
  const char* doc;         // nullptr: no documentation text
};

// Replaces each named method of `cls` by a Python function with exactly those parameters,
// which calls the bound implementation and carries exactly `doc`.
void make_plain_python_methods(nb::handle cls, std::initializer_list<PlainMethod> methods) {
  nb::object exec = nb::module_::import_("builtins").attr("exec");
  const std::string qualifier = std::string(nb::str(cls.attr("__qualname__")).c_str()) + ".";
  for (const PlainMethod& method : methods) {
    const std::string parameters =
        *method.parameters ? std::string("self, ") + method.parameters : std::string("self");
    // The source is built only from the fixed names of the table, never from outside input.
    const std::string source = std::string("def ") + method.name + "(" + parameters +
                               "):\n    return implementation(" + parameters + ")\n";
    nb::dict scope;
    scope["implementation"] = cls.attr("__dict__")[method.name];
    exec(nb::str(source.c_str()), scope);
    nb::object function = scope[method.name];
    function.attr("__qualname__") = nb::str((qualifier + method.name).c_str());
    function.attr("__module__") = cls.attr("__module__");
    function.attr("__doc__") = method.doc ? nb::object(nb::str(method.doc)) : nb::none();
    nb::setattr(cls, method.name, function);
  }
}

void define_module(nb::module_ m);

// The module's exec slot. Unlike NB_MODULE, which wraps every failure in a generic
// ImportError, a failing host import leaves as the host's own error, so the host sees
// which module or name is missing.
int exec_module(PyObject* module) {
  nb::detail::init(NB_DOMAIN_STR);
  try {
    define_module(nb::borrow<nb::module_>(module));
    return 0;
  } catch (nb::python_error& error) {
    error.restore();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_ImportError, error.what());
  }
  return -1;
}

PyModuleDef_Slot module_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(exec_module)},
                                   NB_MODULE_SLOTS_2};

PyModuleDef module_definition = {PyModuleDef_HEAD_INIT, "pipeline_driver", nullptr, 0, nullptr,
                                 module_slots, nullptr, nullptr, nullptr};

}  // namespace

extern "C" NB_EXPORT PyObject* PyInit_pipeline_driver() {
  return PyModuleDef_Init(&module_definition);
}

namespace {

void define_module(nb::module_ m) {
  host_services::bind_load_time_names(m);

  auto driver_class = nb::class_<pd::PipelineDriver>(m, "PipelineDriver", nb::dynamic_attr())
      .def("__init__", &construct, nb::arg("options").none())
      .def("init", [](Self self, nb::handle signal) { return pd::init(self.h, signal); },
           nb::arg("errormsg_signal").none())
      .def("organize",
           [](Self self, nb::handle progress) { return pd::organize(self.h, progress); },
           nb::arg("progressChanged").none())
      .def("organize_folders",
           [](Self self, nb::handle progress) { return pd::organize_folders(self.h, progress); },
           nb::arg("progressChanged").none())
      .def("execute_folder_operations",
           [](Self self, nb::handle organized_folders, nb::handle progress) {
             return pd::execute_folder_operations(self.h, organized_folders, progress);
           },
           nb::arg("organized_folders").none(), nb::arg("progressChanged").none())
      .def("rename", &bound_rename, nb::arg("filelist").none(), nb::arg("status_signal").none())
      .def("renameSingleFile", &rename_single_file, nb::arg("filepath").none(),
           nb::arg("status_signal").none(), nb::arg("oldname").none())
      // The public forms call their internal steps through the instance, like every other
      // step, so a host's subclass that replaces a step is heard by both names.
      .def("filterfiles",
           [](Self self, nb::handle filelist) { return self.h.attr("_filter_files")(filelist); },
           nb::arg("filelist").none())
      .def("scan_folders",
           [](Self self, nb::handle paths) { return self.h.attr("_scan_folders")(paths); },
           nb::arg("paths").none())
      .def("getkey", [](Self self) { return self.h.attr("_resolve_api_keys")(); })
      .def("_refine_prompt", &refine_prompt, nb::arg("client_factory").none(),
           nb::arg("custom_prompt").none(), nb::arg("language").none())
      .def("_filter_files",
           [](Self self, nb::handle filelist) { return pd::filter_files(self.h, filelist); },
           nb::arg("filelist").none())
      .def("_scan_folders",
           [](Self self, nb::handle paths) { return pd::scan_folders(self.h, paths); },
           nb::arg("paths").none())
      .def("_resolve_api_keys", [](Self self) { return pd::resolve_api_keys(self.h); })
      .def("_resolve_chatgpt_keys", [](Self self) { return pd::resolve_chatgpt_keys(self.h); })
      .def("_resolve_deepseek_keys",
           [](Self self) { return pd::resolve_deepseek_keys(self.h); })
      .def("_resolve_qwen_keys", [](Self self) { return pd::resolve_qwen_keys(self.h); })
      .def("_resolve_local_keys", [](Self self) { return pd::resolve_local_keys(self.h); })
      .def("_configure_thread_count_online",
           [](Self self) { pd::configure_thread_count_online(self.h); });

  make_plain_python_methods(driver_class, {
      {"init", "errormsg_signal", "初始化AI连接。返回True表示成功。"},
      {"organize", "progressChanged", "运行分类pipeline。返回organized_files dict。"},
      {"organize_folders", "progressChanged", "运行文件夹分类pipeline。"},
      {"execute_folder_operations", "organized_folders, progressChanged", "执行文件夹移动或复制操作"},
      {"rename", "filelist, status_signal", "运行重命名pipeline。返回 {path: new_name} dict。"},
      {"renameSingleFile", "filepath, status_signal, oldname", nullptr},
      {"filterfiles", "filelist", nullptr},
      {"scan_folders", "paths", nullptr},
      {"getkey", "", nullptr},
      {"_refine_prompt", "client_factory, custom_prompt, language", "用AI完善用户自定义提示词"},
      {"_filter_files", "filelist", "过滤文件列表，返回 (files_to_process, total_files)"},
      {"_scan_folders", "paths", "扫描文件夹列表"},
      {"_resolve_api_keys", "", "解析API密钥。返回 (success, info_dict)"},
      {"_resolve_chatgpt_keys", "", nullptr},
      {"_resolve_deepseek_keys", "", nullptr},
      {"_resolve_qwen_keys", "", nullptr},
      {"_resolve_local_keys", "", nullptr},
      {"_configure_thread_count_online", "", "在线模型线程数配置"},
  });
}

}  // namespace
