#pragma once
// The driver's log, and the masking of its access keys. Lines go to the host's logger with
// every access key of the driver masked out first (a line may quote a host error that
// carries one). Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>

#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/host_services/host_modules.h"

namespace pipeline_driver {
namespace nb = nanobind;

class DriverLog {
 public:
  explicit DriverLog(nb::handle driver);

  void info(std::string text) const;
  void warning(std::string text) const;
  void error(std::string text) const;

 private:
  nb::handle driver_;  // borrowed: a DriverLog lives inside one driver call
  host_services::HostLogger logger_;
};

// The error's own text, str(error), for a log line.
std::string error_text(const nb::python_error& error);

// The text with the driver's access keys masked. The keys are those of `aiinfo`,
// `moonshot_info`, `doubao_info` and every option whose name ends in "key", when at least
// four characters long and not the built-in model's fixed key.
std::string without_secrets(nb::handle driver, std::string text);

}  // namespace pipeline_driver
