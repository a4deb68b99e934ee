// Python binding of PipelineDriver: argument kinds are checked here, the work is done by
// the driver's operations (pipeline_driver.h) and jobs (jobs.h).
#include <nanobind/nanobind.h>

#include "lib/engine/pipeline_driver/jobs.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/engine/pipeline_driver/plain_python_methods.h"
#include "lib/host_services/load_time_bindings.h"

namespace nb = nanobind;
namespace pd = pipeline_driver;

namespace {

using Self = nb::pointer_and_handle<pd::PipelineDriver>;

void construct(pd::PipelineDriver* self, nb::handle options) {
  new (self) pd::PipelineDriver();
  // The instance is registered before __init__ runs, so its Python object can be found.
  pd::construct(nb::find(self), options);
}

nb::object bound_rename(Self self, nb::handle filelist, nb::handle status_signal) {
  host_services::require_list_argument(filelist, "rename", "filelist");
  return pd::rename_files(self.h, filelist, status_signal);
}

nb::object rename_single_file(Self self, nb::handle filepath, nb::handle status_signal,
                              nb::handle oldname) {
  host_services::require_text_argument(filepath, "renameSingleFile", "filepath");
  host_services::require_text_argument(oldname, "renameSingleFile", "oldname");
  return pd::rename_single_file(self.h, filepath, status_signal, oldname);
}

nb::object refine_prompt(Self self, nb::handle client_factory, nb::handle custom_prompt,
                         nb::handle language) {
  host_services::require_text_argument(custom_prompt, "_refine_prompt", "custom_prompt");
  host_services::require_text_argument(language, "_refine_prompt", "language");
  return pd::refine_prompt(self.h, client_factory, custom_prompt, language);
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

  pd::make_plain_python_methods(driver_class, {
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
