// Python face of the content extractor: converts arguments, releases the GIL while files
// are read, and keeps API keys out of every repr.
#include <nanobind/nanobind.h>
#include <nanobind/stl/map.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <string>

#include "host/content_extractor/content_extractor.h"
#include "host/content_extractor/file_digest.h"
#include "host/content_extractor/file_kind.h"
#include "lib/common/python_boundary.h"

namespace nb = nanobind;
using namespace nb::literals;
using content_extraction::ContentExtractor;
using content_extraction::ExtractionResult;
using content_extraction::ExtractorConfig;

namespace {

// None takes the default and a wrong kind is refused under the argument's name, so text_bytes
// below is handed text and nothing else. An empty string is not None: it comes back as it is, even
// where when_none is "tesseract".
std::string text_field(nb::handle value, const char* name, std::string when_none = "") {
  if (value.is_none()) return when_none;
  if (!python_boundary::is_text(value)) python_boundary::refuse_kind(name, "str or None", value);
  return python_boundary::text_bytes(value);
}

// Provider settings are kept in text form, whatever kinds the host's options held.
std::map<std::string, std::string> text_map_field(nb::handle value, const char* name) {
  // Keys and values go through Python's str(), so a value of 8 is stored as "8". Two keys with the
  // same text form, such as 1 and "1", share one entry, and the later one in the dict wins.
  std::map<std::string, std::string> entries;
  if (value.is_none()) return entries;
  if (!python_boundary::is_map(value)) python_boundary::refuse_kind(name, "dict or None", value);
  for (auto [key, item] : nb::borrow<nb::dict>(value)) {
    // A None value is stored as empty text; str() would have turned it into the word "None", which
    // would pass for a setting.
    entries[nb::cast<std::string>(nb::str(key))] = item.is_none() ? "" : nb::cast<std::string>(nb::str(item));
  }
  return entries;
}

// Lets Python do the quoting and escaping, so the GIL must be held. The length is passed along
// with the pointer because the text may hold NUL bytes, at which a plain C string would end.
std::string python_repr(const std::string& text) {
  return nb::cast<std::string>(nb::repr(nb::str(text.c_str(), text.size())));
}

// Secrets are shown only as present or absent.
std::string secret(const std::string& value) { return value.empty() ? "''" : "<hidden>"; }

// Matches anywhere in the key: "api_key" counts through "key" and "access_token" through "token".
// A harmless name that happens to contain one of the words is hidden as well.
bool names_a_secret(const std::string& key) {
  for (const char* word : {"key", "token", "secret", "password"}) {
    if (key.find(word) != std::string::npos) return true;
  }
  return false;
}

// Builds the repr that Python code and log lines see. Free text goes through python_repr and
// credentials through secret(), so a new field holding a credential must be given to secret() here
// too.
std::string config_repr(const ExtractorConfig& config) {
  // A query string may carry credentials, so the base address is shown without it.
  std::string base = config.api_base.substr(0, config.api_base.find('?'));
  // Entries come out in key order, as std::map keeps them. With api_key "abc" and model "m" the
  // result is {'api_key': <hidden>, 'model': 'm'}.
  std::string doubao = "{";
  for (const auto& [key, value] : config.doubao_info) {
    // The string starts as the lone brace, so a size above 1 means an entry has already been
    // written and a separator is due.
    if (doubao.size() > 1) doubao += ", ";
    doubao += python_repr(key) + ": " + (names_a_secret(key) ? secret(value) : python_repr(value));
  }
  doubao += "}";
  // An online_model that was not given prints as None without quotes, which keeps it apart from
  // one given as empty text, printed as ''. The conditionals need their parentheses because +
  // binds tighter than ?:.
  return "ExtractorConfig(api_key=" + secret(config.api_key) +
         ", moonshot_key=" + secret(config.moonshot_key) +
         ", is_local=" + (config.is_local ? "True" : "False") +
         ", image_recognition_method=" + python_repr(config.image_recognition_method) +
         ", online_model=" + (config.online_model ? python_repr(*config.online_model) : "None") +
         ", api_base=" + python_repr(base) + ", model_name=" + python_repr(config.model_name) +
         ", doubao_info=" + doubao + ", speed_mode=" + (config.speed_mode ? "True" : "False") + ")";
}

// Turns a Python int of any size into a usable limit. Zero and negative numbers raise ValueError;
// there is no upper check for numbers that fit a long long, since extract() cuts those itself.
std::size_t positive_count(nb::handle value, const char* name) {
  if (!python_boundary::is_whole_number(value)) python_boundary::refuse_kind(name, "int", value);
  int overflow = 0;
  long long count = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // On overflow the call returns -1 and reports the direction in overflow, so this test must come
  // before the one on count. 10**30 sets overflow to 1 and becomes 67108864, while -10**30 sets it
  // to -1 and is refused below.
  if (overflow > 0) return content_extraction::kLargestMaxChars;
  if (overflow < 0 || count <= 0) throw nb::value_error((std::string(name) + " must be positive").c_str());
  return static_cast<std::size_t>(count);
}

// Checks the path and max_chars of a read, then reads with the GIL released.
template <typename Read>
auto read_released(nb::handle path, nb::handle max_chars, Read read) {
  // Both arguments are turned into C++ values first, because converting them touches Python
  // objects and needs the GIL. A bad path is therefore reported before a bad max_chars.
  std::filesystem::path native = python_boundary::native_path(path);
  std::size_t limit = positive_count(max_chars, "max_chars");
  // Other Python threads run while the file is read. The destructor takes the GIL back on return
  // and also when read throws, so callers may use Python objects again afterwards, but read itself
  // must not.
  nb::gil_scoped_release release;
  return read(native, limit);
}

// Called from worker threads with the GIL released.
void log_warning(const std::string& line) {
  // Must stay the first statement: everything below, including the handling of a Python error,
  // works on Python objects.
  nb::gil_scoped_acquire acquire;
  try {
    nb::module_::import_("logging").attr("getLogger")("lib.engine.content_extractor").attr("warning")(
        nb::str(line.c_str(), line.size()));
  } catch (nb::python_error& error) {
    // A logging handler that raises must not break the extraction that only wanted to warn. The
    // error goes to Python's unraisable hook and the reader carries on.
    error.discard_as_unraisable("logging a content extractor warning");
  }
}

}  // namespace

// The functions take raw handles and check them by hand, so that a wrong kind is refused with the
// name of its argument. The nb::sig texts carry the types for Python readers and have to be kept
// in step with the lambdas.
NB_MODULE(content_extractor, m) {
  m.doc() = "Text of files for the engine: plain text, PDF, images (OCR), documents, e-mail, archives, media tags.";

  // Settings are passed by keyword and are read-only afterwards, so a config cannot change under
  // an extractor. The key fields stay readable as attributes; only the repr hides them.
  nb::class_<ExtractorConfig>(m, "ExtractorConfig")
      .def(
          "__init__",
          [](ExtractorConfig* self, nb::handle api_key, nb::handle moonshot_key, nb::handle is_local,
             nb::handle image_recognition_method, nb::handle online_model, nb::handle api_base,
             nb::handle model_name, nb::handle doubao_info, nb::handle speed_mode) {
            // Filled as a local first: when an argument is refused half way, nothing has been
            // constructed in self yet.
            ExtractorConfig config;
            config.api_key = text_field(api_key, "api_key");
            config.moonshot_key = text_field(moonshot_key, "moonshot_key");
            config.is_local = python_boundary::is_truthy(is_local);
            config.image_recognition_method =
                text_field(image_recognition_method, "image_recognition_method", "tesseract");
            // The host's model selector may be any value (a non-text one means its local
            // model); it is kept in its text form.
            if (!online_model.is_none()) config.online_model = nb::cast<std::string>(nb::str(online_model));
            config.api_base = text_field(api_base, "api_base");
            config.model_name = text_field(model_name, "model_name");
            config.doubao_info = text_map_field(doubao_info, "doubao_info");
            config.speed_mode = python_boundary::is_truthy(speed_mode);
            // nanobind hands __init__ raw storage, so the object is built in place with placement
            // new; assigning to *self would work on an object that does not exist yet.
            new (self) ExtractorConfig(std::move(config));
          },
          nb::sig("def __init__(self, *, api_key: str = '', moonshot_key: str = '', is_local: object = False, "
                  "image_recognition_method: str = 'tesseract', online_model: object = None, "
                  "api_base: str = '', model_name: str = '', doubao_info: dict | None = None, "
                  "speed_mode: object = False) -> None"),
          nb::kw_only(), "api_key"_a = "", "moonshot_key"_a = "", "is_local"_a = false,
          "image_recognition_method"_a = "tesseract", "online_model"_a = nb::none(),
          "api_base"_a = "", "model_name"_a = "", "doubao_info"_a = nb::none(),
          "speed_mode"_a = false)
      .def_ro("api_key", &ExtractorConfig::api_key)
      .def_ro("moonshot_key", &ExtractorConfig::moonshot_key)
      .def_ro("is_local", &ExtractorConfig::is_local)
      .def_ro("image_recognition_method", &ExtractorConfig::image_recognition_method)
      .def_ro("online_model", &ExtractorConfig::online_model)
      .def_ro("api_base", &ExtractorConfig::api_base)
      .def_ro("model_name", &ExtractorConfig::model_name)
      .def_ro("doubao_info", &ExtractorConfig::doubao_info)
      .def_ro("speed_mode", &ExtractorConfig::speed_mode)
      .def("__repr__", &config_repr);

  // No __init__ is bound, so Python code receives results from an extractor and cannot make them
  // itself.
  nb::class_<ExtractionResult>(m, "ExtractionResult")
      .def_ro("text", &ExtractionResult::text)
      .def_ro("error", &ExtractionResult::error)
      .def_ro("method", &ExtractionResult::method)
      .def_ro("truncated", &ExtractionResult::truncated)
      .def_ro("metadata", &ExtractionResult::metadata,
              "What the file says of itself: title, author, date, artist, album, duration, ...; "
              "real_kind and named_kind when the suffix lies.")
      .def("__repr__", [](const ExtractionResult& result) {
        // Shows the length instead of the text, which may be very long. The bytes are decoded
        // first so that characters are counted: "价格" is 6 bytes of UTF-8 but gives chars=2.
        return "ExtractionResult(method=" + python_repr(result.method) +
               ", chars=" + std::to_string(nb::len(nb::str(result.text.c_str(), result.text.size()))) +
               ", truncated=" + (result.truncated ? "True" : "False") + ", error=" + python_repr(result.error) + ")";
      });

  nb::class_<ContentExtractor>(m, "ContentExtractor")
      .def(
          "__init__",
          [](ContentExtractor* self, nb::handle config) {
            // Checked before the cast below, so that a wrong object gets the same kind of message
            // as the other arguments rather than a bare cast failure.
            if (!nb::isinstance<ExtractorConfig>(config))
              python_boundary::refuse_kind("config", "ExtractorConfig", config);
            // transport is left null, which selects libcurl; warnings are routed to Python's
            // logging.
            content_extraction::ExtractorServices services;
            services.warn = log_warning;
            new (self) ContentExtractor(nb::cast<ExtractorConfig>(config), std::move(services));
          },
          nb::sig("def __init__(self, config: ExtractorConfig) -> None"), "config"_a)
      .def_prop_ro("config", [](const ContentExtractor& self) { return self.config(); })
      .def(
          "extract",
          [](ContentExtractor& self, nb::handle path, nb::handle max_chars) {
            // Capturing by reference is fine here, as read_released calls the lambda before it
            // returns. The result is plain C++ data, and nanobind converts it once the GIL is held
            // again.
            return read_released(path, max_chars, [&](const auto& native, std::size_t limit) {
              return self.extract(native, limit);
            });
          },
          nb::sig("def extract(self, path: str | os.PathLike[str], max_chars: int = 5000) -> ExtractionResult"),
          "path"_a, "max_chars"_a = content_extraction::kDefaultMaxChars,
          "Text of the file at path, at most max_chars characters; failures are in .error.")
      .def(
          "extract_with_digest",
          [](ContentExtractor& self, nb::handle path, nb::handle max_chars) {
            // Only the reading runs without the GIL. It is held again from the next statement on,
            // where Python objects are made.
            content_extraction::DigestedExtraction reading =
                read_released(path, max_chars, [&](const auto& native, std::size_t limit) {
                  return self.extract_with_digest(native, limit);
                });
            const auto& identity = reading.identity;
            // An empty digest means that the file could not be read; Python sees None, and the
            // reason is in the result's error.
            nb::object digest = reading.digest.empty() ? nb::none() : nb::cast(reading.digest);
            return nb::make_tuple(digest,
                                  nb::make_tuple(identity.size, identity.modified_ns, identity.inode, identity.device),
                                  std::move(reading.result));
          },
          nb::sig("def extract_with_digest(self, path: str | os.PathLike[str], max_chars: int = 5000) -> "
                  "tuple[str | None, tuple[int, int, int, int], ExtractionResult]"),
          "path"_a, "max_chars"_a = content_extraction::kDefaultMaxChars,
          "extract() and file_digest() of the file in one read: (digest, (size, mtime_ns, inode, device), "
          "result), with the file's identity when it was opened; digest None when the file cannot be read.")
      .def(
          "clear_cache",
          [](ContentExtractor& self) {
            // clear_cache() synchronises with running extractions and may have to wait. A thread
            // it waits for could itself need the GIL, as log_warning does, so waiting here with
            // the GIL held could block both.
            nb::gil_scoped_release release;
            self.clear_cache();
          },
          "Forgets every earlier extraction.");

  m.def(
      "file_digest",
      [](nb::handle path) {
        std::filesystem::path native = python_boundary::native_path(path);
        content_extraction::FileDigest digest;
        {
          // The inner braces end the release before the error check, because setting a Python
          // exception needs the GIL.
          nb::gil_scoped_release release;
          digest = content_extraction::digest_file(native);
        }
        // Unlike extract(), this call has no result object to carry an error, so a failure is
        // raised. The exception must be set first: nb::python_error picks up whatever error is
        // pending.
        if (!digest.error.empty()) {
          PyErr_SetString(PyExc_OSError, digest.error.c_str());
          throw nb::python_error();
        }
        return digest.hex;
      },
      nb::sig("def file_digest(path: str | os.PathLike[str]) -> str"), "path"_a,
      "XXH3-128 digest of the file's bytes as 32 hex digits; OSError when it cannot be read.");

  // The suffixes are gathered once, at import. A frozenset gives quick membership tests and cannot
  // be altered by one importer for all the others.
  nb::object frozen = nb::module_::import_("builtins").attr("frozenset");
  nb::list names;
  for (const auto& suffix : content_extraction::supported_suffixes()) names.append(suffix);
  m.attr("SUPPORTED_SUFFIXES") = frozen(names);
}
