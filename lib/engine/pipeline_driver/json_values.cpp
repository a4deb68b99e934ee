/*
 * Converts a parsed JSON tree to Python objects by recursion, so the call depth follows the
 * nesting of the input. Strings and member names both go through text_from_bytes.
 */
#include "lib/engine/pipeline_driver/json_values.h"

#include <string>

#include "lib/engine/pipeline_driver/path_text.h"

namespace pipeline_driver {

nb::object python_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return nb::none();
    case nlohmann::json::value_t::boolean:
      return nb::bool_(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return nb::int_(value.get<std::int64_t>());
    // Values above the signed 64-bit range need their own path: 18446744073709551615 fits
    // std::uint64_t but not std::int64_t.
    case nlohmann::json::value_t::number_unsigned:
      return nb::steal(PyLong_FromUnsignedLongLong(value.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return nb::float_(value.get<double>());
    case nlohmann::json::value_t::string:
      return text_from_bytes(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      nb::list items;
      for (const nlohmann::json& item : value) items.append(python_value(item));
      return items;
    }
    case nlohmann::json::value_t::object: {
      nb::dict members;
      for (const auto& [key, member] : value.items()) {
        members[text_from_bytes(key)] = python_value(member);
      }
      return members;
    }
    // Reached by the library's binary and discarded kinds, which have no JSON text form.
    default:
      return nb::none();
  }
}

}  // namespace pipeline_driver
