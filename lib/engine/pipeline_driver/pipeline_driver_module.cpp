// Python binding of PipelineDriver: the class as the host sees it (construction, the method
// table with the host's names, parameters and documentation) and the argument kinds. The
// work is done by the driver's operations and jobs (pipeline_driver.h).
//
// Each method is a built-in function of the interpreter's own kind, made from a PyMethodDef,
// that binds to the instance as a Python function does (an instancemethod): its parameters
// are parsed by the interpreter (by position or by name, every one required),
// inspect.signature reads them from the documentation's first line (without `self` once
// bound), __doc__ is exactly the driver's text, and a traceback goes from the host's call
// straight to the error raised inside.
#include <nanobind/nanobind.h>

#include <array>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "lib/common/python_boundary.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/host_modules.h"

namespace nb = nanobind;
namespace pd = pipeline_driver;

namespace {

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

// One method: the instance and its parameters in declaration order, all borrowed.
using MethodBody = nb::object (*)(nb::handle self, const nb::handle* arguments);

struct DriverMethod {
  const char* name;
  std::array<const char*, 3> parameters;  // after `self`; unused places are nullptr
  const char* doc;                        // nullptr: no documentation text
  MethodBody body;
};

// The public forms call their internal steps through the instance, like every other step,
// so a host's subclass that replaces a step is heard by both names.
constexpr DriverMethod kMethods[] = {
    {"init", {"errormsg_signal"}, "初始化AI连接。返回True表示成功。",
     [](nb::handle self, const nb::handle* a) { return pd::init(self, a[0]); }},
    {"organize", {"progressChanged"}, "运行分类pipeline。返回organized_files dict。",
     [](nb::handle self, const nb::handle* a) { return pd::organize(self, a[0]); }},
    {"organize_folders", {"progressChanged"}, "运行文件夹分类pipeline。",
     [](nb::handle self, const nb::handle* a) { return pd::organize_folders(self, a[0]); }},
    {"execute_folder_operations", {"organized_folders", "progressChanged"}, "执行文件夹移动或复制操作",
     [](nb::handle self, const nb::handle* a) {
       return pd::execute_folder_operations(self, a[0], a[1]);
     }},
    {"rename", {"filelist", "status_signal"}, "运行重命名pipeline。返回 {path: new_name} dict。",
     [](nb::handle self, const nb::handle* a) {
       python_boundary::require_list_argument(a[0], "rename", "filelist");
       return pd::rename_files(self, a[0], a[1]);
     }},
    {"renameSingleFile", {"filepath", "status_signal", "oldname"}, nullptr,
     [](nb::handle self, const nb::handle* a) {
       python_boundary::require_text_argument(a[0], "renameSingleFile", "filepath");
       python_boundary::require_text_argument(a[2], "renameSingleFile", "oldname");
       return pd::rename_single_file(self, a[0], a[1], a[2]);
     }},
    {"filterfiles", {"filelist"}, nullptr,
     [](nb::handle self, const nb::handle* a) { return self.attr("_filter_files")(a[0]); }},
    {"scan_folders", {"paths"}, nullptr,
     [](nb::handle self, const nb::handle* a) { return self.attr("_scan_folders")(a[0]); }},
    {"getkey", {}, nullptr,
     [](nb::handle self, const nb::handle*) { return self.attr("_resolve_api_keys")(); }},
    {"_refine_prompt", {"client_factory", "custom_prompt", "language"}, "用AI完善用户自定义提示词",
     [](nb::handle self, const nb::handle* a) {
       python_boundary::require_text_argument(a[1], "_refine_prompt", "custom_prompt");
       python_boundary::require_text_argument(a[2], "_refine_prompt", "language");
       return pd::refine_prompt(self, a[0], a[1], a[2]);
     }},
    {"_filter_files", {"filelist"}, "过滤文件列表，返回 (files_to_process, total_files)",
     [](nb::handle self, const nb::handle* a) { return pd::filter_files(self, a[0]); }},
    {"_scan_folders", {"paths"}, "扫描文件夹列表",
     [](nb::handle self, const nb::handle* a) { return pd::scan_folders(self, a[0]); }},
    {"_resolve_api_keys", {}, "解析API密钥。返回 (success, info_dict)",
     [](nb::handle self, const nb::handle*) { return pd::resolve_api_keys(self); }},
    {"_resolve_chatgpt_keys", {}, nullptr,
     [](nb::handle self, const nb::handle*) { return pd::resolve_chatgpt_keys(self); }},
    {"_resolve_deepseek_keys", {}, nullptr,
     [](nb::handle self, const nb::handle*) { return pd::resolve_deepseek_keys(self); }},
    {"_resolve_qwen_keys", {}, nullptr,
     [](nb::handle self, const nb::handle*) { return pd::resolve_qwen_keys(self); }},
    {"_resolve_local_keys", {}, nullptr,
     [](nb::handle self, const nb::handle*) { return pd::resolve_local_keys(self); }},
    {"_configure_thread_count_online", {}, "在线模型线程数配置",
     [](nb::handle self, const nb::handle*) {
       pd::configure_thread_count_online(self);
       return nb::none();
     }},
};
constexpr size_t kMethodCount = std::size(kMethods);

// A C++ failure leaves as the Python error it stands for, once, here.
void raise_current_exception() {
  try {
    throw;
  } catch (nb::python_error& error) {
    error.restore();
  } catch (const nb::builtin_exception& error) {
    PyObject* kind = PyExc_RuntimeError;
    switch (error.type()) {
      case nb::exception_type::type_error: kind = PyExc_TypeError; break;
      case nb::exception_type::value_error: kind = PyExc_ValueError; break;
      case nb::exception_type::key_error: kind = PyExc_KeyError; break;
      case nb::exception_type::index_error: kind = PyExc_IndexError; break;
      case nb::exception_type::attribute_error: kind = PyExc_AttributeError; break;
      case nb::exception_type::import_error: kind = PyExc_ImportError; break;
      default: break;
    }
    PyErr_SetString(kind, error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    PyErr_SetString(PyExc_RuntimeError, error.what());
  }
}

// What the interpreter needs of each method, made once at load (add_methods) and kept for
// the life of the class: the parser's format ("OOOO:name"), the parameter names with
// `self` first, and the documentation with the signature in front.
struct MethodTexts {
  std::string format;
  std::array<char*, 5> keywords{};
  std::string doc;
};
std::array<MethodTexts, kMethodCount> method_texts;
std::array<PyMethodDef, kMethodCount> method_definitions;

MethodTexts texts_of(const DriverMethod& method) {
  MethodTexts texts;
  // "name(self, a, b)\n--\n\n<doc>": the interpreter takes the first line as the
  // signature and the rest, when there is any, as __doc__.
  texts.doc = std::string(method.name) + "(self";
  texts.format = "O";
  texts.keywords[0] = const_cast<char*>("self");
  size_t count = 1;
  for (const char* parameter : method.parameters) {
    if (parameter == nullptr) continue;
    texts.format += "O";
    texts.keywords[count++] = const_cast<char*>(parameter);
    texts.doc += std::string(", ") + parameter;
  }
  texts.format += std::string(":") + method.name;
  texts.doc += ")\n--\n\n";
  if (method.doc) texts.doc += method.doc;
  return texts;
}

PyTypeObject* driver_type = nullptr;

// Parses the instance and the parameters of method I (every one required, by position or by
// name) and runs its body.
template <size_t I>
PyObject* call_method(PyObject*, PyObject* args, PyObject* kwargs) {
  MethodTexts& texts = method_texts[I];
  PyObject* self = nullptr;
  PyObject* given[3] = {nullptr, nullptr, nullptr};
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, texts.format.c_str(), texts.keywords.data(),
                                   &self, &given[0], &given[1], &given[2])) {
    return nullptr;
  }
  const nb::handle arguments[3] = {given[0], given[1], given[2]};
  try {
    if (!PyObject_TypeCheck(self, driver_type)) {
      python_boundary::refuse_argument(kMethods[I].name, "self", "PipelineDriver", self);
    }
    return kMethods[I].body(self, arguments).release().ptr();
  } catch (...) {
    raise_current_exception();
    return nullptr;
  }
}

template <size_t... I>
std::array<PyCFunction, kMethodCount> method_entries(std::index_sequence<I...>) {
  return {reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_method<I>))...};
}

// Adds every method of the table to `cls`. The definitions and their texts must outlive the
// functions, which live as long as the class: they are static.
void add_methods(nb::handle cls) {
  driver_type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  nb::object module_name = cls.attr("__module__");
  const std::array<PyCFunction, kMethodCount> entries =
      method_entries(std::make_index_sequence<kMethodCount>());
  for (size_t i = 0; i < kMethodCount; ++i) {
    method_texts[i] = texts_of(kMethods[i]);
    method_definitions[i] = {kMethods[i].name, entries[i], METH_VARARGS | METH_KEYWORDS,
                      method_texts[i].doc.c_str()};
    nb::object function = python_boundary::owned(
        PyCFunction_NewEx(&method_definitions[i], nullptr, module_name.ptr()));
    nb::setattr(cls, kMethods[i].name, python_boundary::owned(PyInstanceMethod_New(function.ptr())));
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
      .def("__init__", &construct, nb::arg("options").none());
  add_methods(driver_class);
}

}  // namespace
