#pragma once
// The host's shared logger object (module `logger`, attribute `logger`), held by a module
// that bound it at load. Calls need the GIL.
#include <nanobind/nanobind.h>

#include <string_view>

namespace host_services {
namespace nb = nanobind;

class HostLogger {
 public:
  HostLogger() = default;
  explicit HostLogger(nb::object logger) : logger_(std::move(logger)) {}

  void info(std::string_view text) const { write("info", text); }
  void warning(std::string_view text) const { write("warning", text); }
  void error(std::string_view text) const { write("error", text); }

 private:
  void write(const char* level, std::string_view text) const {
    logger_.attr(level)(nb::str(text.data(), text.size()));
  }
  nb::object logger_;
};

}  // namespace host_services
