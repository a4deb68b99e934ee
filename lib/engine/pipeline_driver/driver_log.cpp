/*
 * Masks the driver's access keys in a text before it reaches the host's logger. Each call collects
 * the keys afresh from three records and the options, then hands them to mask_secrets, so a key
 * set after a DriverLog was built is masked too. The three log methods share this path through
 * without_secrets.
 */
#include "lib/engine/pipeline_driver/driver_log.h"

#include <string_view>
#include <vector>

#include "lib/engine/pipeline_driver/driver_text.h"
#include "lib/host_services/host_modules.h"

namespace pipeline_driver {
namespace {

// The built-in model's fixed key is no secret, and its word appears in ordinary messages.
constexpr std::string_view kBuiltinModelKey = "builtin";

// Shorter values cannot be real access keys; masking them would garble ordinary words.
constexpr size_t kShortestSecret = 4;

// Values that are not texts are skipped; a text of three bytes is left out, one of four is
// collected.
void collect_text(nb::handle value, std::vector<std::string>& secrets) {
  if (!is_text(value)) return;
  std::string secret = text_bytes(value);
  if (secret.size() >= kShortestSecret && secret != kBuiltinModelKey) {
    secrets.push_back(std::move(secret));
  }
}

void collect_record_key(nb::handle driver, const char* attribute,
                        std::vector<std::string>& secrets) {
  // The none default lets a driver without this attribute contribute nothing instead of raising.
  nb::object record = nb::getattr(driver, attribute, nb::none());
  if (is_map(record)) {
    // The lookup gives a borrowed reference, or null for an absent key; record keeps the value
    // alive meanwhile.
    if (PyObject* key = PyDict_GetItemString(record.ptr(), "key")) collect_text(key, secrets);
  }
}

void collect_option_keys(nb::handle driver, std::vector<std::string>& secrets) {
  nb::object options = nb::getattr(driver, "options", nb::none());
  if (!is_map(options)) return;
  PyObject* name = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t position = 0;
  // PyDict_Next needs a dictionary that does not change size during the walk, so the body only
  // reads.
  while (PyDict_Next(options.ptr(), &position, &name, &value)) {
    if (!PyUnicode_Check(name)) continue;
    const python_boundary::Utf8View name_text(name);
    const std::string_view option_name = name_text;
    // The length test comes first because size() - 3 would wrap for a shorter name. "api_key"
    // matches; "keyword" and "API_KEY" do not.
    if (option_name.size() >= 3 && option_name.substr(option_name.size() - 3) == "key") {
      collect_text(value, secrets);
    }
  }
}

}  // namespace

std::string without_secrets(nb::handle driver, std::string text) {
  std::vector<std::string> secrets;
  collect_record_key(driver, "aiinfo", secrets);
  collect_record_key(driver, "moonshot_info", secrets);
  collect_record_key(driver, "doubao_info", secrets);
  collect_option_keys(driver, secrets);
  return mask_secrets(std::move(text), std::move(secrets));
}

DriverLog::DriverLog(nb::handle driver) : driver_(driver), logger_(host_services::driver_logger()) {}

void DriverLog::info(std::string text) const { logger_.info(without_secrets(driver_, std::move(text))); }

void DriverLog::warning(std::string text) const {
  logger_.warning(without_secrets(driver_, std::move(text)));
}

void DriverLog::error(std::string text) const {
  logger_.error(without_secrets(driver_, std::move(text)));
}

// The result is not masked yet; the log methods do that.
std::string error_text(const nb::python_error& error) { return plain_text(error.value()); }

}  // namespace pipeline_driver
