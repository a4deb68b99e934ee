#pragma once
// The driver's log: the host's logger, with every access key of the driver masked out of
// each line first (a line may quote a host error that carries one). Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>

#include "lib/host_services/host_logger.h"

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

}  // namespace pipeline_driver
