// Python binding of the AI client: type conversion, GIL release and error conversion only.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "host/ai_client/ai_client.h"
#include "host/ai_client/credentials.h"
#include "host/builtin_model/builtin_model.h"
#include "host/builtin_model/expected_classifier.h"
#include "lib/common/python_boundary.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

using ai_client::AIConfig;
using ai_client::CallError;
using ai_client::ChatClient;
using ai_client::ChatMessage;
using ai_client::CircuitBreaker;
using ai_client::FailureKind;

// The one breaker every client of this process reports to.
CircuitBreaker process_breaker;
// The 429 and time-out answers of every client, read by the host's worker pool.
ai_client::OverloadCounter process_overloads;
// The requests in flight over every client of this process, at most as many as the user asked.
ai_client::RequestGate process_gate;

// Both types are null until the module is initialised, which creates them and keeps one reference
// for the rest of the process. Raising a call error relies on them being set.
PyObject* ai_service_error = nullptr;
PyObject* circuit_open_error = nullptr;

// UTF-8 of a Python text; lone surrogates pass through and become U+FFFD later, in the
// JSON body or in the rules model, instead of failing the call.
using python_boundary::text_bytes;
using python_boundary::refuse_kind;

// A Python text of UTF-8 bytes, invalid sequences replaced.
nb::str text_of(const std::string& utf8) {
  // The decoder returns a new reference, hence steal and not borrow. With "replace", a stray byte
  // in a server's answer becomes U+FFFD instead of an exception.
  return nb::steal<nb::str>(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}

// The Python error must be set before the throw, because nb::python_error takes over the error
// that is pending at that moment. The GIL must be held.
[[noreturn]] void raise_type_error(const std::string& message) {
  PyErr_SetString(PyExc_TypeError, message.c_str());
  throw nb::python_error();
}

// The kind is checked before the conversion, so a wrong argument is refused by its parameter name.
std::string text_argument(nb::handle value, const char* name) {
  if (!python_boundary::is_text(value)) refuse_kind(name, "str", value);
  return text_bytes(value);
}

// None counts as empty text here. The AIConfig constructor accepts it for its fields, while the
// setters for llm_type, model_name and api_base use the strict form and refuse it.
std::string optional_text_argument(nb::handle value, const char* name) {
  return value.is_none() ? std::string() : text_argument(value, name);
}

// Turns a failed call into a Python exception and does not return. Time-outs, connection failures
// and bad settings become Python's own exception types, so callers can catch them without
// importing anything from this module. It creates Python objects, so the GIL must be held again by
// then.
[[noreturn]] void raise_call_error(const CallError& error) {
  PyObject* type = ai_service_error;
  switch (error.kind) {
    case FailureKind::kTimeout:
      type = PyExc_TimeoutError;
      break;
    case FailureKind::kConnection:
      type = PyExc_ConnectionError;
      break;
    case FailureKind::kCircuitOpen:
      type = circuit_open_error;
      break;
    case FailureKind::kInvalidConfig:
      type = PyExc_ValueError;
      break;
    case FailureKind::kHttpStatus:
    case FailureKind::kBadResponse:
      type = ai_service_error;
      break;
  }
  // The exception object is built by hand, because its extra attributes have to be in place before
  // it is raised.
  nb::object instance = nb::borrow(type)(text_of(error.message));
  if (type == ai_service_error) {
    // An answer that was not a chat completion has no error status to tell, so status_code is
    // None; the attribute exists either way, and callers need not test for it.
    instance.attr("status_code") = error.kind == FailureKind::kHttpStatus ? nb::object(nb::int_(error.http_status)) : nb::none();
    instance.attr("provider_message") = text_of(error.provider_message);
  }
  PyErr_SetObject(type, instance.ptr());
  throw nb::python_error();
}

// Role of one message: LangChain-style objects by their `type` or class name, or maps.
std::string role_of_kind(std::string_view kind) {
  // The comparison is exact, so "System" or the name of a subclass is not recognised. Unknown
  // kinds give an empty string, which the callers take as "no role".
  if (kind == "system" || kind == "SystemMessage") return "system";
  if (kind == "human" || kind == "user" || kind == "HumanMessage") return "user";
  if (kind == "ai" || kind == "assistant" || kind == "AIMessage") return "assistant";
  return {};
}

// Accepts a map with 'role' and 'content', or an object with a `content` attribute whose role
// follows from its `type` or class name. The index serves the error text alone, so the caller
// learns which message was wrong.
ChatMessage to_message(nb::handle item, size_t index) {
  const std::string where = "messages[" + std::to_string(index) + "]";
  if (PyDict_Check(item.ptr())) {
    nb::dict map = nb::borrow<nb::dict>(item);
    if (!map.contains("role") || !map.contains("content"))
      raise_type_error("messages: " + where + " must have the keys 'role' and 'content'");
    nb::object role_value = map["role"];
    nb::object content_value = map["content"];
    // Both values are checked before either is converted, and the error names the exact place,
    // such as messages[0]['content'].
    for (auto [key, value] : {std::pair{"role", role_value}, std::pair{"content", content_value}}) {
      if (!python_boundary::is_text(value)) refuse_kind((where + "['" + key + "']").c_str(), "str", value);
    }
    std::string role = role_of_kind(nb::cast<std::string>(role_value));
    if (role.empty()) raise_type_error("messages: " + where + " has a role other than system, user or assistant");
    return {role, text_bytes(content_value)};
  }
  std::string role;
  if (nb::hasattr(item, "type")) {
    nb::object kind = item.attr("type");
    // A `type` that is not text, or is text with an unknown value, is no error; the class name
    // below gets its chance.
    if (PyUnicode_Check(kind.ptr())) role = role_of_kind(nb::cast<std::string>(kind));
  }
  // An object of class HumanMessage is thus still a user message when its `type` says nothing
  // useful.
  if (role.empty()) role = role_of_kind(nb::cast<std::string>(item.type().attr("__name__")));
  if (role.empty() || !nb::hasattr(item, "content"))
    refuse_kind(where.c_str(), "a SystemMessage, a HumanMessage or a {'role', 'content'} map", item);
  nb::object content = item.attr("content");
  if (!python_boundary::is_text(content)) refuse_kind((where + ".content").c_str(), "str", content);
  return {role, text_bytes(content)};
}

// Copies all texts into C++ strings, which is what lets the request run without the GIL
// afterwards. The list check must come first, as borrowing does not verify the type. An empty list
// passes and gives no messages.
std::vector<ChatMessage> to_messages(nb::handle messages) {
  if (!python_boundary::is_list(messages)) refuse_kind("messages", "list", messages);
  std::vector<ChatMessage> converted;
  size_t index = 0;
  for (nb::handle item : nb::borrow<nb::list>(messages)) converted.push_back(to_message(item, index++));
  return converted;
}

// None means 60 s, the same as the default of the Python argument.
std::chrono::milliseconds timeout_argument(nb::handle value) {
  if (value.is_none()) return std::chrono::seconds(60);
  // In Python bool is a subclass of int, so without the first test True would pass as a timeout of
  // one second.
  if (PyBool_Check(value.ptr()) || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())))
    refuse_kind("timeout", "int or float (seconds)", value);
  const double seconds = nb::cast<double>(value);
  // Written as a negation so that NaN, which fails every comparison, is refused as well.
  if (!(seconds > 0) || !std::isfinite(seconds)) {
    PyErr_SetString(PyExc_ValueError, "timeout must be a positive number of seconds");
    throw nb::python_error();
  }
  // Rounding up keeps a tiny positive value from becoming zero: 0.0001 s gives 1 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

int retries_argument(nb::handle value) {
  if (!python_boundary::is_whole_number(value)) refuse_kind("max_retries", "int", value);
  const long long retries = nb::cast<long long>(value);
  if (retries < 0) {
    PyErr_SetString(PyExc_ValueError, "max_retries must not be negative");
    throw nb::python_error();
  }
  // The cap of 100 is applied while the value is still 64 bits wide, so a huge number cannot wrap
  // when it is narrowed to int; 500 becomes 100.
  return static_cast<int>(std::min<long long>(retries, 100));
}

// The temperature keeps its default, as Python callers have no argument for it. With max_tokens of
// None the default length stays too.
ai_client::AnswerShape answer_shape_argument(nb::handle max_tokens, nb::handle json_answer) {
  ai_client::AnswerShape shape;
  if (!max_tokens.is_none()) {
    if (PyBool_Check(max_tokens.ptr()) || !PyLong_Check(max_tokens.ptr()))
      raise_type_error(std::string("max_tokens must be int, not ") + nb::type_name(max_tokens.type()).c_str());
    const long long tokens = nb::cast<long long>(max_tokens);
    if (tokens < 1) {
      PyErr_SetString(PyExc_ValueError, "max_tokens must be at least 1");
      throw nb::python_error();
    }
    // Values above 1048576 are lowered to it without an error, again before the narrowing to int.
    shape.max_tokens = static_cast<int>(std::min<long long>(tokens, 1 << 20));
  }
  // Only a real bool is accepted; 1 or None is refused, not read for its truth value.
  if (!PyBool_Check(json_answer.ptr()))
    raise_type_error(std::string("json_answer must be bool, not ") + nb::type_name(json_answer.type()).c_str());
  shape.json_object = json_answer.ptr() == Py_True;
  return shape;
}

// The key as the client will send it: trimmed, and refused with a ValueError that names
// the parameter (never the key) while it still holds a control character.
std::string api_key_argument(nb::handle value) {
  // None is taken as an empty key, both in the constructor and in the api_key setter.
  ai_client::KeyCheck check = ai_client::checked_api_key(optional_text_argument(value, "api_key"));
  if (!check.problem.empty()) {
    PyErr_SetString(PyExc_ValueError, check.problem.c_str());
    throw nb::python_error();
  }
  // A plain return would copy, since `key` is a member of a local and not a local itself.
  return std::move(check.key);
}

// Python's repr supplies the quotes and escapes control characters. The length is passed along so
// that a NUL inside the text does not cut it short.
std::string quoted(const std::string& text) { return nb::cast<std::string>(nb::repr(nb::str(text.c_str(), text.size()))); }

// Retries are logged through Python's logging as warnings of "lib.engine.ai_client". Runs on
// the calling thread without the GIL, so it takes the GIL for the one logging call; no C++
// lock is held here.
void log_retry(const std::string& line) {
  // Taken outside the try block so that the GIL is still held while the handler deals with the
  // Python error.
  nb::gil_scoped_acquire acquire;
  try {
    nb::module_::import_("logging").attr("getLogger")("lib.engine.ai_client").attr("warning")(text_of(line));
  } catch (nb::python_error& error) {
    // A broken logging handler must not end the request: its error goes to Python's unraisable
    // hook and the retry goes ahead.
    error.discard_as_unraisable("logging an AI client retry");
  }
}

// FILE_TIDY_AI_TIMEOUT (seconds): the longest any one request may take, for a user who
// would rather have a slow server fail fast. Other values than a positive number are ignored.
std::optional<std::chrono::milliseconds> longest_attempt_from_environment() {
  // Read when a factory is created and at each connectivity test, so changing the variable later
  // does not affect a factory that already exists.
  const char* text = std::getenv("FILE_TIDY_AI_TIMEOUT");
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // The number must take up the whole text: "10" passes, while "10s", an empty value, NaN and
  // infinity are ignored.
  if (end == text || *end != '\0' || !(seconds > 0) || !std::isfinite(seconds)) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

// The object behind AIClientFactory. The client is set once in `__init__` and its call is const,
// so threads can use it together while the GIL is released.
struct ClientFactory {
  std::unique_ptr<ChatClient> client;
};

// The defaults named in this text are set elsewhere, in the argument list of the binding and in
// AnswerShape, and have to be changed together with it.
const char* kCallDoc =
    "call_with_retry(messages, max_retries=3, timeout=60, max_tokens=None, json_answer=False)\n\n"
    "Sends the chat messages (SystemMessage/HumanMessage objects or {'role', 'content'} maps)\n"
    "and returns the answer text, with any <think>...</think> block removed. The request asks\n"
    "for at most `max_tokens` tokens (2048 when None) at temperature 0.2; with `json_answer`, a\n"
    "service known to take one (OpenAI, DeepSeek, DashScope) is asked for a JSON object.\n\n"
    "`timeout` (seconds) bounds each attempt, not the whole call. After a connection error,\n"
    "a time-out, HTTP 429 or 5xx the request is tried again up to `max_retries` more times,\n"
    "with exponential backoff and jitter, honouring Retry-After. Other 4xx answers are not\n"
    "retried. What remains raises TimeoutError, ConnectionError, CircuitOpenError or\n"
    "AIServiceError (with `status_code`); messages never contain the API key. The GIL is\n"
    "released for the whole call, and one factory may be used by many threads at once.";

}  // namespace

NB_MODULE(ai_client, m) {
  m.doc() =
      "The host's AI access: OpenAI-compatible chat calls over HTTP (keep-alive, retries, a\n"
      "process-wide circuit breaker) and the in-process route to the built-in rules model at\n"
      "api_base 'builtin://local'.";

  ai_service_error = PyErr_NewExceptionWithDoc(
      "lib.engine.ai_client.AIServiceError",
      "The model service answered with an error status or with something that is not a chat completion.",
      PyExc_RuntimeError, nullptr);
  // Derived from ConnectionError, so Python code that already handles connection failures also
  // catches a refused call.
  circuit_open_error = PyErr_NewExceptionWithDoc(
      "lib.engine.ai_client.CircuitOpenError",
      "Refused without trying: the circuit breaker is open after repeated failures.", PyExc_ConnectionError, nullptr);
  // Borrowing adds a reference for the module, so the static pointers stay valid even if the
  // attribute is deleted or replaced.
  m.attr("AIServiceError") = nb::borrow(ai_service_error);
  m.attr("CircuitOpenError") = nb::borrow(circuit_open_error);
  m.attr("BUILTIN_API_BASE") = std::string(ai_client::kBuiltinAddress);

  nb::class_<AIConfig>(m, "AIConfig", "Endpoint record: provider kind, model name, base address and key.")
      .def(
          "__init__",
          [](AIConfig* self, nb::handle llm_type, nb::handle model_name, nb::handle api_base, nb::handle api_key) {
            // nanobind passes memory that holds no object yet, so the record is built in place. An
            // argument that is refused throws before the object is complete.
            new (self) AIConfig{optional_text_argument(llm_type, "llm_type"), optional_text_argument(model_name, "model_name"),
                                optional_text_argument(api_base, "api_base"), api_key_argument(api_key)};
          },
          "llm_type"_a = "custom", "model_name"_a = "", "api_base"_a = "", "api_key"_a = "")
      .def_prop_rw("llm_type", [](const AIConfig& c) { return c.llm_type; },
                   [](AIConfig& c, nb::handle v) { c.llm_type = text_argument(v, "llm_type"); })
      .def_prop_rw("model_name", [](const AIConfig& c) { return c.model_name; },
                   [](AIConfig& c, nb::handle v) { c.model_name = text_argument(v, "model_name"); })
      .def_prop_rw("api_base", [](const AIConfig& c) { return c.api_base; },
                   [](AIConfig& c, nb::handle v) { c.api_base = text_argument(v, "api_base"); })
      .def_prop_rw("api_key", [](const AIConfig& c) { return c.api_key; },
                   [](AIConfig& c, nb::handle v) { c.api_key = api_key_argument(v); })
      .def("__repr__", [](const AIConfig& c) {
        // The key appears only as '' or <hidden>, which tells whether one is set without showing
        // it; a password in the address is masked.
        return "AIConfig(llm_type=" + quoted(c.llm_type) + ", model_name=" + quoted(c.model_name) +
               ", api_base=" + quoted(ai_client::mask_url_user_info(c.api_base)) + ", api_key=" + (c.api_key.empty() ? "''" : "<hidden>") + ")";
      });

  nb::class_<ClientFactory>(m, "AIClientFactory",
                            "Chat client factory for one endpoint; safe to share between threads.")
      .def(
          "__init__",
          [](ClientFactory* self, nb::handle config) {
            if (!nb::isinstance<AIConfig>(config))
              refuse_kind("config", "AIConfig", config);
            ai_client::ClientServices services;
            // These three objects live as long as the process, so the client may hold plain
            // pointers to them. All factories share them whatever their endpoint, so repeated
            // failures at one endpoint also hold back calls to another.
            services.breaker = &process_breaker;
            services.overloads = &process_overloads;
            services.gate = &process_gate;
            services.on_retry = log_retry;
            services.longest_attempt = longest_attempt_from_environment();
            // The cast copies the record, so later changes to the Python AIConfig do not reach
            // this client, whose key has been checked and whose secrets have been collected.
            new (self) ClientFactory{std::make_unique<ChatClient>(nb::cast<AIConfig>(config), std::move(services))};
          },
          "config"_a)
      .def_prop_ro("config", [](const ClientFactory& f) { return f.client->config(); })
      .def(
          "call_with_retry",
          [](const ClientFactory& self, nb::handle messages, nb::handle max_retries, nb::handle timeout,
             nb::handle max_tokens, nb::handle json_answer) {
            // The arguments are converted and checked while the GIL is held; after that the call
            // needs no Python object.
            const std::vector<ChatMessage> converted = to_messages(messages);
            const int retries = retries_argument(max_retries);
            const auto limit = timeout_argument(timeout);
            const ai_client::AnswerShape shape = answer_shape_argument(max_tokens, json_answer);
            // A starting value that the block below overwrites; the result must outlive that
            // block.
            ai_client::CallResult result = ai_client::CallResult::success("");
            {
              // The GIL is back at the end of this block, before an error is raised or the answer
              // becomes a Python text.
              nb::gil_scoped_release release;
              result = self.client->call_with_retry(converted, retries, limit, shape);
            }
            if (!result.ok()) raise_call_error(result.error());
            return text_of(result.text());
          },
          "messages"_a, "max_retries"_a = 3, "timeout"_a = 60, "max_tokens"_a = nb::none(),
          "json_answer"_a = false, kCallDoc)
      .def_static(
          "test_connectivity",
          [](nb::handle url, nb::handle key, nb::handle model) {
            const std::string url_text = text_argument(url, "url");
            const std::string key_text = optional_text_argument(key, "key");
            const std::string model_text = text_argument(model, "model");
            ai_client::ConnectivityReport report;
            {
              nb::gil_scoped_release release;
              // A set FILE_TIDY_AI_TIMEOUT replaces the 10 s here, even with a longer time: 60
              // gives 60 s. In a factory it can only shorten the caller's timeout. The waits after
              // a 429 also run without the GIL.
              report = ai_client::test_connectivity(
                  url_text, key_text, model_text, std::make_shared<ai_client::CurlTransport>(),
                  longest_attempt_from_environment().value_or(std::chrono::seconds(10)));
            }
            // A failed test is an ordinary result, (False, message), and not an exception.
            return nb::make_tuple(nb::bool_(report.ok), text_of(report.message));
          },
          "url"_a, "key"_a, "model"_a,
          "test_connectivity(url, key, model) -> (ok, message)\n\n"
          "Sends one small real chat request (10 s limit, or FILE_TIDY_AI_TIMEOUT) and says in plain\n"
          "words what happened; an HTTP 429 is asked again after its Retry-After (30 s at most).\n"
          "Raises only for arguments of the wrong kind.")
      .def("__repr__", [](const ClientFactory& f) {
        const AIConfig& config = f.client->config();
        return "AIClientFactory(model_name=" + quoted(config.model_name) + ", api_base=" + quoted(ai_client::mask_url_user_info(config.api_base)) + ")";
      });

  m.def(
      "builtin_answer",
      [](nb::handle system_prompt, nb::handle user_prompt) {
        // Goes straight to the rules engine, so no message list, breaker or request gate is
        // involved. Both texts are copied before the GIL is released.
        const std::string system_text = text_argument(system_prompt, "system_prompt");
        const std::string user_text = text_argument(user_prompt, "user_prompt");
        std::string answer;
        {
          nb::gil_scoped_release release;
          answer = builtin_model::answer(system_text, user_text);
        }
        return text_of(answer);
      },
      "system_prompt"_a, "user_prompt"_a,
      "The built-in rules engine's answer to one prompt pair. It is a deterministic rules engine,\n"
      "not a language model: it recognises the system's own prompt kinds and answers them in\n"
      "the format and language they ask for.");

  m.def(
      "_builtin_stage_counts",
      [] {
        const builtin_model::StageCounts counts = builtin_model::stage_counts();
        nb::dict result;
        result["rules"] = counts.rules;
        result["first_stage"] = counts.first_stage;
        result["model"] = counts.model;
        return result;
      },
      "How many of the built-in model's classifications so far in this process the certain rules,\n"
      "the first stage (no embedding) and the embedding model decided.");

  // Acts on the shared gate, so factories created earlier follow the new limit as well.
  m.def("_set_request_limit", [](int width) { process_gate.set_width(width); }, "width"_a,
        "At most this many requests in flight at once over every client of the process (0: no limit).");
  m.def("_request_limit", [] { return process_gate.width(); });
  // This module offers no way to set the count back, so a caller that wants the overloads of one
  // period compares two readings.
  m.def("_overload_count", [] { return process_overloads.count(); },
        "How many answers were HTTP 429 or time-outs so far, over all clients of the process.");
  m.def("_breaker_reset", [] { process_breaker.reset(); });
  m.def(
      "_breaker_configure",
      [](int failure_threshold, double cooldown_seconds) {
        // A negative cooldown becomes zero, and fractions of a millisecond are cut off, so 0.5
        // gives 500 ms.
        process_breaker.configure(
            {failure_threshold, std::chrono::milliseconds(static_cast<long long>(std::max(0.0, cooldown_seconds) * 1000))});
      },
      "failure_threshold"_a, "cooldown_seconds"_a);
  m.def("_breaker_status", [] {
    nb::dict status;
    // The values come from separate reads, and calls running without the GIL may change the
    // breaker in between, so they need not belong to the same moment.
    const auto settings = process_breaker.settings();
    status["state"] = ai_client::state_name(process_breaker.state());
    status["consecutive_failures"] = process_breaker.consecutive_failures();
    status["failure_threshold"] = settings.failure_threshold;
    // Back to seconds, the unit in which _breaker_configure takes it.
    status["cooldown_seconds"] = settings.cooldown.count() / 1000.0;
    return status;
  });
}
