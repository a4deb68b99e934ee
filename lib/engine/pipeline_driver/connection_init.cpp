// init: resolve the provider settings and test the chosen model once.
#include <optional>

#include "lib/engine/pipeline_driver/driver_log.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/load_time_bindings.h"
#include "lib/host_services/local_model.h"

namespace pipeline_driver {
namespace {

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
