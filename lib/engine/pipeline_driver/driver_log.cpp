#include "lib/engine/pipeline_driver/driver_log.h"

#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/engine/pipeline_driver/secret_redaction.h"
#include "lib/host_services/load_time_bindings.h"

namespace pipeline_driver {

DriverLog::DriverLog(nb::handle driver) : driver_(driver), logger_(host_services::driver_logger()) {}

void DriverLog::info(std::string text) const { logger_.info(without_secrets(driver_, std::move(text))); }

void DriverLog::warning(std::string text) const {
  logger_.warning(without_secrets(driver_, std::move(text)));
}

void DriverLog::error(std::string text) const {
  logger_.error(without_secrets(driver_, std::move(text)));
}

std::string error_text(const nb::python_error& error) { return plain_text(error.value()); }

}  // namespace pipeline_driver
