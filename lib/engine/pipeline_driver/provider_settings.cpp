// Provider settings and the connection test: which endpoint, key and model the jobs use,
// how many workers, and `init`, which resolves the settings and tests the chosen model once.
#include "lib/engine/pipeline_driver/provider_settings.h"

#include <optional>
#include <string>

#include "lib/engine/pipeline_driver/driver_log.h"
#include "lib/engine/pipeline_driver/driver_options.h"
#include "lib/engine/pipeline_driver/path_text.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/engine/pipeline_driver/provider_settings_rules.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/host_modules.h"

namespace pipeline_driver {
namespace {

constexpr const char* kOpenAiBaseUrl = "https://api.openai.com/v1";
constexpr const char* kDeepSeekBaseUrl = "https://api.deepseek.com";
constexpr const char* kDashScopeBaseUrl = "https://dashscope.aliyuncs.com/compatible-mode/v1";
constexpr const char* kMoonshotBaseUrl = "https://api.moonshot.cn/v1";
constexpr const char* kArkBaseUrl = "https://ark.cn-beijing.volces.com/api/v3";

constexpr const char* kBuiltinModelUrl = "builtin://local";
constexpr const char* kBuiltinModelKey = "builtin";
constexpr const char* kBuiltinModelFallbackName = "local";

constexpr int kOnlineWorkers = 10;
constexpr int kBuiltinModelWorkers = 1;

struct SettingsKeys {
  const char* url;
  const char* url_default;
  const char* key;
  const char* model;
  const char* model_default;
};

constexpr SettingsKeys kDeepSeekKeys{"deepseekurl", kDeepSeekBaseUrl, "deepseekkey",
                                     "deepseekmodel", "deepseek-chat"};
constexpr SettingsKeys kQwenKeys{"qwenurl", kDashScopeBaseUrl, "qwenkey", "qwenmodel",
                                 "qwen-plus"};
constexpr SettingsKeys kMoonshotKeys{"moonshoturl", kMoonshotBaseUrl, "moonshotkey",
                                     "moonshotmodel", "moonshot-v1-8k"};
constexpr SettingsKeys kDoubaoKeys{"doubaourl", kArkBaseUrl, "doubaokey", "doubaomodel",
                                   "doubao-seed-1-6-vision-250815"};

nb::dict settings_record(nb::handle url, nb::handle key, nb::handle model) {
  nb::dict record;
  record["url"] = url;
  record["key"] = key;
  record["model"] = model;
  return record;
}

nb::dict settings_from_options(nb::handle driver, const SettingsKeys& keys) {
  return settings_record(option_or(driver, keys.url, nb::str(keys.url_default)),
                         option_or(driver, keys.key, nb::str("")),
                         option_or(driver, keys.model, nb::str(keys.model_default)));
}

nb::object success_pair(nb::handle record) { return nb::make_tuple(true, record); }

bool is_text_equal_to(nb::handle value, const char* literal) {
  return is_text(value) && PyUnicode_CompareWithASCIIString(value.ptr(), literal) == 0;
}

// DeepSeek and Qwen share their steps: a Moonshot and a Doubao record for the extractor.
nb::object resolve_online_with_vision_records(nb::handle driver, const SettingsKeys& keys) {
  nb::dict record = settings_from_options(driver, keys);
  driver.attr("moonshot_info") = settings_from_options(driver, kMoonshotKeys);
  driver.attr("doubao_info") = settings_from_options(driver, kDoubaoKeys);
  // An online choice ends any earlier built-in choice; otherwise init would self-test the
  // built-in model instead of this provider, and jobs would keep one worker.
  driver.attr("_use_builtin_model") = false;
  driver.attr("max_worker") = kOnlineWorkers;
  driver.attr("_configure_thread_count_online")();
  return success_pair(record);
}

// Option `thread_count`: a whole number, a float truncated toward zero, or a text of an
// optional sign and digits; limited to 4..50, and 4 for anything else.
int worker_count_from_option(nb::handle value) {
  PyObject* raw = value.ptr();
  if (PyLong_Check(raw)) {
    int overflow = 0;
    long long count = PyLong_AsLongLongAndOverflow(raw, &overflow);
    if (overflow != 0) return overflow > 0 ? kMostWorkers : kFewestWorkers;
    return clamp_worker_count(count);
  }
  if (PyFloat_Check(raw)) return worker_count_from_real(PyFloat_AS_DOUBLE(raw));
  if (PyUnicode_Check(raw)) {
    return worker_count_from_text(text_bytes(value.attr("strip")()));
  }
  return kFewestWorkers;
}

// The model name of the built-in model: the last component of its file's path.
nb::object builtin_model_name(nb::handle model_path) {
  if (model_path.is_none() || !is_truthy(model_path)) {
    return nb::str(kBuiltinModelFallbackName);
  }
  std::optional<nb::str> text = path_text(model_path);
  return last_component_text(text ? *text : str_of(model_path));
}

// The built-in model's record when the host's local model is loaded; empty when it is
// not, or when the local model module or one of its names cannot be imported.
std::optional<nb::dict> loaded_builtin_model_record() {
  try {
    nb::object model = host_services::get_local_model();
    if (!is_truthy(model.attr("is_loaded")())) return std::nullopt;
    nb::object name = builtin_model_name(model.attr("get_model_path")());
    return settings_record(nb::str(kBuiltinModelUrl), nb::str(kBuiltinModelKey), name);
  } catch (nb::python_error& error) {
    if (error.matches(PyExc_ImportError)) return std::nullopt;
    throw;
  }
}

void emit_error(nb::handle driver, const std::string& text) {
  std::string safe = without_secrets(driver, text);
  driver.attr("errormsg_signal").attr("emit")(nb::str(safe.data(), safe.size()));
}

// The host's self-test of the built-in model. Every error of the test, its import
// included, becomes the emitted reason; an interrupt still reaches the host.
bool builtin_model_passes(nb::handle driver) {
  std::optional<std::string> failure;
  try {
    auto [ready, message] = unpack_pair(host_services::test_builtin_model());
    if (!is_truthy(ready)) failure = "内置本地模型测试失败: " + plain_text(message);
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;
    failure = "内置本地模型测试异常: " + error_text(error);
  }
  if (failure) emit_error(driver, *failure);
  return !failure;
}

// The AI client layer's connectivity test of the chosen endpoint; nothing is caught.
bool endpoint_passes(nb::handle driver) {
  nb::object aiinfo = driver.attr("aiinfo");
  nb::object answer = host_services::load_time_name("AIClientFactory")
                          .attr("test_connectivity")(aiinfo["url"], aiinfo["key"], aiinfo["model"]);
  auto [ok, message] = unpack_pair(answer);
  if (is_truthy(ok)) return true;
  std::string text = plain_text(message);
  emit_error(driver, "测试AI连通性错误: " + text);
  DriverLog(driver).error("API连通性测试失败: " + text);
  return false;
}

}  // namespace

nb::object resolve_api_keys(nb::handle driver) {
  nb::object selector = option_at(driver, "onlinemodel");
  // Steps are called through the instance, so a host's subclass may replace any of them.
  if (is_text_equal_to(selector, "chatgpt")) return driver.attr("_resolve_chatgpt_keys")();
  if (is_text_equal_to(selector, "deepseek")) return driver.attr("_resolve_deepseek_keys")();
  if (is_text_equal_to(selector, "qwen")) return driver.attr("_resolve_qwen_keys")();
  return driver.attr("_resolve_local_keys")();
}

nb::object resolve_chatgpt_keys(nb::handle driver) {
  nb::object model_default = option_or(driver, "model", nb::str("gpt-4"));
  nb::dict record = settings_record(option_or(driver, "chatgpturl", nb::str(kOpenAiBaseUrl)),
                                    option_or(driver, "chatgptkey", nb::str("")),
                                    option_or(driver, "chatgptmodel", model_default));
  driver.attr("moonshot_info") = record.attr("copy")();
  driver.attr("_use_builtin_model") = false;  // see resolve_online_with_vision_records
  driver.attr("max_worker") = kOnlineWorkers;
  driver.attr("_configure_thread_count_online")();
  return success_pair(record);
}

nb::object resolve_deepseek_keys(nb::handle driver) {
  return resolve_online_with_vision_records(driver, kDeepSeekKeys);
}

nb::object resolve_qwen_keys(nb::handle driver) {
  return resolve_online_with_vision_records(driver, kQwenKeys);
}

void configure_thread_count_online(nb::handle driver) {
  if (is_truthy(driver.attr("_use_builtin_model"))) {
    driver.attr("max_worker") = kBuiltinModelWorkers;
  } else {
    nb::object workers = driver.attr("max_worker");
    int below = PyObject_RichCompareBool(workers.ptr(), nb::int_(kFewestWorkers).ptr(), Py_LT);
    if (below < 0) throw nb::python_error();
    if (below == 1) driver.attr("max_worker") = kFewestWorkers;
  }
  DriverLog(driver).info("线程数: " + plain_text(driver.attr("max_worker")));
}

nb::object resolve_local_keys(nb::handle driver) {
  nb::object server = option_or(driver, "localapiserver", nb::str("")).attr("strip")();
  nb::object key = option_or(driver, "localapikey", nb::str("")).attr("strip")();
  nb::object model = option_or(driver, "localmodel", nb::str("")).attr("strip")();
  driver.attr("_use_builtin_model") = false;

  bool builtin_asked = server.equal(nb::str(kBuiltinModelUrl)) ||
                       (server.equal(nb::str("")) && model.equal(nb::str("")));
  if (builtin_asked) {
    if (std::optional<nb::dict> record = loaded_builtin_model_record()) {
      driver.attr("_use_builtin_model") = true;
      driver.attr("moonshot_info") = record->attr("copy")();
      driver.attr("max_worker") = kBuiltinModelWorkers;
      return success_pair(*record);
    }
  }

  nb::dict record = settings_record(server, key, model);
  driver.attr("moonshot_info") = record.attr("copy")();
  driver.attr("max_worker") =
      worker_count_from_option(option_or(driver, "thread_count", nb::str("4")));
  return success_pair(record);
}

nb::object init(nb::handle driver, nb::handle errormsg_signal) {
  driver.attr("errormsg_signal") = errormsg_signal;
  auto [success, settings] = unpack_pair(driver.attr("_resolve_api_keys")());
  driver.attr("aiinfo") = settings;

  bool passed = is_truthy(driver.attr("_use_builtin_model")) ? builtin_model_passes(driver)
                                                             : endpoint_passes(driver);
  if (!passed) return nb::bool_(false);
  DriverLog(driver).info("AI连通性测试成功");
  return nb::bool_(true);
}

}  // namespace pipeline_driver
