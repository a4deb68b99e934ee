// Rule refinement: the model turns the user's rough sorting rule into a precise one.
#include "lib/engine/pipeline_driver/rule_refinement.h"

#include <cstdint>
#include <string>

#include "lib/engine/pipeline_driver/driver_log.h"
#include "lib/engine/pipeline_driver/pipeline_driver.h"
#include "lib/engine/pipeline_driver/rule_refinement_rules.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/prompts.h"

namespace pipeline_driver {
namespace {

constexpr host_services::RetryPolicy kRefinementPolicy{.max_retries = 2, .timeout_seconds = 30};

// Parsed JSON as the Python values the interpreter's own parser would give.
nb::object python_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return nb::none();
    case nlohmann::json::value_t::boolean:
      return nb::bool_(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return nb::int_(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      // The parser stores non-negative integers as unsigned, so 5 arrives here and -5 in the
      // signed case. Reading them as uint64 keeps values above the int64 range intact.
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
        // nlohmann::json keeps its keys sorted, so the dict is filled in key order and not in the
        // order of the reply.
        members[text_from_bytes(key)] = python_value(member);
      }
      return members;
    }
    // Binary and discarded values, which parsing JSON text does not produce here.
    default:
      return nb::none();
  }
}

nb::dict refinement_result(nb::handle refined_prompt, nb::handle dimension,
                           nb::handle needs_content) {
  nb::dict result;
  result["refined_prompt"] = refined_prompt;
  result["classification_dimension"] = dimension;
  result["needs_content"] = needs_content;
  return result;
}

// The fallback keeps the user's rule unchanged and asks for content to be read.
nb::dict default_result(nb::handle custom_prompt) {
  return refinement_result(custom_prompt, nb::str("content"), nb::bool_(true));
}

// The dictionary lookup gives a borrowed reference, so nb::borrow takes one of its own. The
// fallback applies only to a missing key: a JSON null is present and comes back as None.
nb::object member_or(nb::handle object, const char* key, nb::handle fallback) {
  PyObject* value = PyDict_GetItemString(object.ptr(), key);
  return value ? nb::borrow(value) : nb::borrow(fallback);
}

// Has the template module write the system and user prompts, wraps them as chat messages and sends
// them under the retry policy. Python errors are not handled here but travel up to refine_prompt.
nb::str ask_model(nb::handle client_factory, nb::handle custom_prompt, nb::handle language) {
  nb::object templates = host_services::import_template_forge();
  auto [system_prompt, user_prompt] =
      unpack_pair(templates.attr("refine_user_prompt")(custom_prompt, language));
  host_services::ChatMessageKinds kinds =
      host_services::find_chat_message_kinds("lib.engine.pipeline_driver");
  nb::list messages = host_services::build_chat_messages(kinds, system_prompt, user_prompt);
  return host_services::call_with_retry(client_factory, messages, kRefinementPolicy);
}

// Fills in whatever the reply lacks, then corrects its content flag. For
// {"classification_dimension":"author","needs_content":false} the rule stays custom_prompt, and
// since "author" is a content dimension the flag becomes True.
nb::dict read_reply(const DriverLog& log, nb::handle custom_prompt, nb::str reply) {
  // The span below is a view into these bytes, so they must stay alive until it is parsed.
  std::string reply_bytes = text_bytes(reply);
  std::optional<std::string_view> span = find_reply_object(reply_bytes);
  // A reply without braces is no error: it gives the default result and logs no warning.
  if (!span) return default_result(custom_prompt);

  nb::object object = python_value(parse_reply_object(*span));
  nb::object refined = member_or(object, "refined_prompt", custom_prompt);
  nb::object dimension = member_or(object, "classification_dimension", nb::str("content"));
  nb::object needs_content = member_or(object, "needs_content", nb::bool_(true));
  // The type is checked first because the model may answer with a number or null, which then
  // counts as no content dimension.
  bool reads_content = is_text(dimension) && is_content_dimension(text_bytes(dimension));
  // The flag is only ever raised. A true value for any other dimension is left as the model gave
  // it.
  if (reads_content && !is_truthy(needs_content)) needs_content = nb::bool_(true);

  log.info("[RefinePrompt] 维度=" + plain_text(dimension) + ", 需要内容=" +
           plain_text(needs_content));
  return refinement_result(refined, dimension, needs_content);
}

}  // namespace

// Asks the model, reads its reply and returns the three-member result. An ordinary Python error or
// a JSON error is logged as a warning and ends in the default result, so the caller still gets a
// usable rule.
nb::object refine_prompt(nb::handle driver, nb::handle client_factory, nb::handle custom_prompt,
                         nb::handle language) {
  const DriverLog log(driver);
  try {
    return read_reply(log, custom_prompt, ask_model(client_factory, custom_prompt, language));
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;  // interrupts reach the host
    log.warning("[RefinePrompt] 失败: " + error_text(error));
  } catch (const nlohmann::json::exception& error) {
    log.warning(std::string("[RefinePrompt] 失败: ") + error.what());
  }
  return default_result(custom_prompt);
}

}  // namespace pipeline_driver
