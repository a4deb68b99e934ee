#include "lib/engine/pipeline_driver/job_log.h"

#include "lib/engine/pipeline_driver/python_values.h"
#include "lib/engine/pipeline_driver/secret_redaction.h"
#include "lib/host_services/load_time_bindings.h"

namespace pipeline_driver {

JobLog::JobLog(nb::handle driver) : driver_(driver), logger_(host_services::driver_logger()) {}

void JobLog::info(std::string text) const { logger_.info(without_secrets(driver_, std::move(text))); }

void JobLog::warning(std::string text) const {
  logger_.warning(without_secrets(driver_, std::move(text)));
}

void JobLog::error(std::string text) const {
  logger_.error(without_secrets(driver_, std::move(text)));
}

std::string error_text(const nb::python_error& error) { return plain_text(error.value()); }

bool is_ordinary_error(const nb::python_error& error) { return error.matches(PyExc_Exception); }

}  // namespace pipeline_driver
