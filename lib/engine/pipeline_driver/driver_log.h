#pragma once
// The log of a running job: the host's logger, with every access key of the driver masked
// out of each line first (a line may quote a host error that carries one). Needs the GIL.
#include <nanobind/nanobind.h>

#include <string>

#include "lib/host_services/host_logger.h"

namespace pipeline_driver {
namespace nb = nanobind;

class JobLog {
 public:
  explicit JobLog(nb::handle driver);

  void info(std::string text) const;
  void warning(std::string text) const;
  void error(std::string text) const;

 private:
  nb::handle driver_;  // borrowed: a JobLog lives inside one job call
  host_services::HostLogger logger_;
};

// The error's own text, str(error), for a log line.
std::string error_text(const nb::python_error& error);

// Whether a caught error is an ordinary one (Exception); interrupts and exits are not
// swallowed by the jobs' guards.
bool is_ordinary_error(const nb::python_error& error);

}  // namespace pipeline_driver
