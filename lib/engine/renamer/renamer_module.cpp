// Python binding of the file renamer: `RenameConfig` and `FileRenamer`. It converts
// arguments, calls the host objects in the order of the rename flow, and turns every
// failure of a rename into an error result; the text work itself lives in the core.
#include <nanobind/nanobind.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "lib/engine/renamer/renamer.h"
#include "lib/host_services/chat.h"
#include "lib/host_services/files.h"
#include "lib/host_services/host_modules.h"
#include "lib/host_services/prompts.h"
#include "lib/common/python_boundary.h"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

// The module's namespace. The host names bound at load (logger, RenameResult, the message
// kinds) live there as module attributes and are read when used, so a host that replaces
// one is heard by the next rename. Extension modules are never unloaded, so the borrowed
// pointer stays valid for the life of the process.
PyObject* module_namespace = nullptr;

// The current value of a module-level name; a missing one raises NameError, as in Python.
nb::object bound_name(const char* name) {
  PyObject* value = PyDict_GetItemString(module_namespace, name);  // borrowed
  if (value == nullptr) {
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    throw nb::python_error();
  }
  // Takes a reference of its own, so the object survives even if the host rebinds the name while
  // it is in use.
  return nb::borrow(value);
}

// ---------------------------------------------------------------- text conversion

using python_boundary::is_map;
using python_boundary::is_ordinary_error;
using python_boundary::is_text;
using python_boundary::is_truthy;
using python_boundary::plain_text;
using python_boundary::refuse_kind;
using python_boundary::text_bytes;
using python_boundary::text_from_bytes;

// Below this many bytes of input, dropping and retaking the GIL costs more than the work.
constexpr size_t kWorthReleasingTheGil = 64 * 1024;

// Runs `work` without the GIL when the input is 65536 bytes or more. `work` must therefore touch
// native data only, never a Python object or the error state. The GIL is retaken when `released`
// is destroyed, also when `work` throws, so callers may build Python objects from the result right
// away.
template <class Work>
auto run_native(size_t input_bytes, Work&& work) {
  if (input_bytes < kWorthReleasingTheGil) return work();
  nb::gil_scoped_release released;
  return work();
}

// ---------------------------------------------------------------- argument checks

void require_text(nb::handle value, const char* parameter) {
  if (!is_text(value)) refuse_kind(parameter, "str", value);
}

// None passes here, unlike in `require_text`, because it stands for a setting that was not given.
void require_optional_text(nb::handle value, const char* parameter) {
  if (!value.is_none() && !is_text(value)) refuse_kind(parameter, "str or None", value);
}

void require_metadata(nb::handle value, const char* parameter) {
  if (!value.is_none() && !is_map(value)) {
    refuse_kind(parameter, "dict or None", value);
  }
}

// ---------------------------------------------------------------- settings

// The fields keep the objects given; the truth fields are judged where they are read.
struct RenameConfig {
  // Construction admits only text here, but any text: the choice between the two languages is made
  // in `language_of`.
  nb::object language;
  nb::object custom_prompt;
  nb::object max_chars;
  // Any object is accepted, None included; `rename_guarded` asks for its truth on each rename, so
  // an object whose truth test raises fails that rename and not the construction.
  nb::object keep_extension;
  nb::object image_recognition_method;
  nb::object is_local;
  nb::object online_model;
};

// The binding hands over raw storage. All checks come before the placement new, so a refused
// argument throws while there is no half-built object to destroy.
void construct_config(RenameConfig* config, nb::handle language, nb::handle custom_prompt,
                      nb::handle max_chars, nb::handle keep_extension,
                      nb::handle image_recognition_method, nb::handle is_local,
                      nb::handle online_model) {
  require_text(language, "language");
  require_optional_text(custom_prompt, "custom_prompt");
  // Python's bool is a subclass of int, so `PyLong_Check` alone would let True through as a limit
  // of 1.
  if (!PyLong_Check(max_chars.ptr()) || PyBool_Check(max_chars.ptr())) {
    refuse_kind("max_chars", "int", max_chars);
  }
  require_text(image_recognition_method, "image_recognition_method");
  require_optional_text(online_model, "online_model");
  new (config) RenameConfig{nb::borrow(language),      nb::borrow(custom_prompt),
                            nb::borrow(max_chars),     nb::borrow(keep_extension),
                            nb::borrow(image_recognition_method), nb::borrow(is_local),
                            nb::borrow(online_model)};
}

// The one list of fields behind both equality and hash, which keeps equal configs hashing alike. A
// new field belongs here as well as in `config_repr`. Hashing raises TypeError when a field holds
// something unhashable, such as a list given as `keep_extension`.
nb::tuple config_fields(const RenameConfig& config) {
  return nb::make_tuple(config.language, config.custom_prompt, config.max_chars,
                        config.keep_extension, config.image_recognition_method,
                        config.is_local, config.online_model);
}

// Equal when every field is: a value record.
nb::object config_equals(const RenameConfig& config, nb::handle other) {
  // NotImplemented instead of False lets Python try the other operand's comparison before it falls
  // back to identity.
  if (!nb::isinstance<RenameConfig>(other)) return nb::borrow(Py_NotImplemented);
  // Fields compare by Python's `==`, so a config with `keep_extension=1` equals one with
  // `keep_extension=True`.
  return nb::bool_(config_fields(config).equal(config_fields(nb::cast<const RenameConfig&>(other))));
}

nb::str config_repr(const RenameConfig& config) {
  // Copies the characters at once, because the temporary `nb::repr` result that owns them dies at
  // the end of the statement.
  auto r = [](nb::handle value) { return std::string(nb::repr(value).c_str()); };
  std::string text = "RenameConfig(language=" + r(config.language) +
                     ", custom_prompt=" + r(config.custom_prompt) +
                     ", max_chars=" + r(config.max_chars) +
                     ", keep_extension=" + r(config.keep_extension) +
                     ", image_recognition_method=" + r(config.image_recognition_method) +
                     ", is_local=" + r(config.is_local) +
                     ", online_model=" + r(config.online_model) + ")";
  return text_from_bytes(text);
}

// The settings as the renamer reads them from whatever object it was given as `config`.
renamer::Language language_of(nb::handle config) {
  // The config may be any object with this attribute; a missing attribute raises. A value that is
  // not text counts as Chinese, and so does "english", since only the exact "English" selects
  // English.
  nb::object language = config.attr("language");
  return is_text(language) ? renamer::language_from(text_bytes(language))
                           : renamer::Language::chinese;
}

// The user's rule when it is a non-empty text.
std::optional<nb::str> custom_rule_of(nb::handle config) {
  // Only the empty text counts as no rule; a single space is a rule. The answer also decides the
  // content limit in `rename_guarded`, so prompt and limit agree on whether a rule exists.
  nb::object rule = config.attr("custom_prompt");
  if (!is_text(rule) || PyUnicode_GET_LENGTH(rule.ptr()) == 0) return std::nullopt;
  return nb::borrow<nb::str>(rule);
}

// ---------------------------------------------------------------- metadata

// A metadata value in its text form; absent and None give `missing`.
std::string metadata_text(nb::handle metadata, const char* key, const char* missing) {
  // Expects a dict, so callers sort out None first.
  PyObject* value = PyDict_GetItemString(metadata.ptr(), key);  // borrowed
  if (value == nullptr || value == Py_None) return missing;
  // Text is taken as it is, even when empty: a "size_mb" of "" stays "" and does not become "0".
  if (is_text(value)) return text_bytes(value);
  // Other values go through Python's `str`, so 1.5 reads "1.5" and False reads "False". This may
  // run the value's own code, and what that raises reaches the caller.
  return text_bytes(nb::str(nb::handle(value)));
}

renamer::PromptMetadata prompt_metadata_of(nb::handle metadata) {
  renamer::PromptMetadata view;
  // None and an empty dict both leave the defaults, with `empty` still true; a dict that merely
  // lacks the three keys clears `empty`.
  if (metadata.is_none() || PyDict_Size(metadata.ptr()) == 0) return view;
  view.empty = false;
  view.modified = metadata_text(metadata, "modified", "");
  view.created = metadata_text(metadata, "created", "");
  view.size_mb = metadata_text(metadata, "size_mb", "0");
  return view;
}

// ---------------------------------------------------------------- the renamer

struct FileRenamer {
  // The three members are strong references to arbitrary host objects, which may refer back to the
  // renamer. A further Python member has to be added to `renamer_traverse` and `renamer_clear`
  // too, or cycles through it are never collected.
  nb::object client;
  nb::object extractor;
  nb::object config;
};

// The instance dictionary, which holds whatever a caller or test set on the renamer.
PyObject** instance_dict(PyObject* self) {
  // The type records where the dictionary pointer lies inside the instance. The address of that
  // slot is returned, not the dictionary, so that `renamer_clear` can null it; the slot itself may
  // still hold null.
  Py_ssize_t offset = Py_TYPE(self)->tp_dictoffset;
  return offset > 0 ? reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + offset)
                    : nullptr;
}

int renamer_traverse(PyObject* self, visitproc visit, void* arg) {
  // An instance of a heap type owns a reference to its type, so the collector has to be told of
  // that one as well.
  Py_VISIT(Py_TYPE(self));
  if (PyObject** dict = instance_dict(self)) Py_VISIT(*dict);
  // The collector can run between allocation and `__init__`, when the C++ members are still raw
  // memory. Type and dictionary are valid by then and are visited before this check.
  if (!nb::inst_ready(self)) return 0;
  FileRenamer* renamer = nb::inst_ptr<FileRenamer>(self);
  Py_VISIT(renamer->client.ptr());
  Py_VISIT(renamer->extractor.ptr());
  Py_VISIT(renamer->config.ptr());
  return 0;
}

int renamer_clear(PyObject* self) {
  // Breaks cycles such as a replacement step, stored on the renamer, whose closure holds the same
  // renamer. `Py_CLEAR` nulls the slot before it drops the reference, so code run by that drop
  // finds no stale pointer.
  if (PyObject** dict = instance_dict(self)) Py_CLEAR(*dict);
  FileRenamer* renamer = nb::inst_ptr<FileRenamer>(self);
  renamer->client.reset();
  renamer->extractor.reset();
  renamer->config.reset();
  return 0;
}

// These slots serve the collector for the whole instance, dictionary included; the zero entry ends
// the table.
PyType_Slot renamer_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(renamer_traverse)},
                               {Py_tp_clear, reinterpret_cast<void*>(renamer_clear)},
                               {0, nullptr}};

nb::str build_enhanced_prompt(const FileRenamer& self, nb::handle file_path, nb::handle metadata) {
  std::optional<nb::str> rule = custom_rule_of(self.config);
  // Without a rule the prompt is empty, and neither path nor metadata is looked at.
  if (!rule) return text_from_bytes("");
  return text_from_bytes(renamer::build_enhanced_prompt(text_bytes(*rule), language_of(self.config),
                                               text_bytes(file_path), prompt_metadata_of(metadata)));
}

nb::object success_result(nb::handle file_path, nb::handle original_name, nb::handle new_name) {
  // `RenameResult` is looked up and called by keyword, so a class the host puts in its place must
  // accept these names.
  return bound_name("RenameResult")("original_path"_a = file_path, "original_name"_a = original_name,
                             "new_name"_a = new_name, "status"_a = "success");
}

// What an internal step gave, as UTF-8; a step replaced by the host may give anything.
std::string text_from_step(nb::handle value, const char* what) {
  // `what` only labels the error; raised inside `rename_guarded`, the refusal becomes an error
  // result.
  if (!is_text(value)) refuse_kind(what, "a str", value);
  return text_bytes(value);
}

// Steps after the path split; anything they raise is turned into an error result. The
// internal steps are called through the renamer object, so that a host or test that
// replaces one of them (on the class or on this object) is heard.
nb::object rename_guarded(nb::handle self_object, const FileRenamer& self, nb::handle file_path,
                          nb::handle metadata, const renamer::PathParts& parts,
                          nb::handle original_name) {
  // The attributes of `config` are read again for each rename, so a host's config object that
  // changes between two renames takes effect.
  host_services::ExtractedContent extracted = host_services::extract_content(
      self.extractor, file_path, self.config.attr("max_chars"));
  nb::str content = extracted.text;
  // Python's length counts code points, the same unit as the limit, so short content is recognised
  // without being encoded.
  size_t length = size_t(PyUnicode_GET_LENGTH(content.ptr()));
  if (length > 0) {
    size_t limit = renamer::content_limit(custom_rule_of(self.config).has_value());
    // With 4000 characters of content, a rule keeps the first 3000 and no rule the first 1500.
    // Content exactly at the limit is left alone.
    if (length > limit) {
      // `limit_content` returns a view into its input, so the bytes live in this local until the
      // lambda has copied the cut piece. The local also lets the work run without the GIL, which
      // is released by byte size: 22000 CJK characters make 66000 bytes and pass the threshold.
      std::string full = text_bytes(content);
      content = text_from_bytes(run_native(
          full.size(), [&] { return std::string(renamer::limit_content(full, limit)); }));
    }
  }

  nb::str stem = text_from_bytes(parts.stem);
  nb::str file_ext = text_from_bytes(parts.file_ext);
  // Judged after the cut. Empty or nearly empty content, nine characters for example, takes the
  // fallback name, and neither prompts nor the model are touched.
  if (!renamer::has_enough_content(text_bytes(content))) {
    std::string name = text_from_step(
        self_object.attr("_generate_from_filename")(stem, file_ext), "new_name");
    bool keep_extension = is_truthy(self.config.attr("keep_extension"));
    return success_result(file_path, original_name,
                          text_from_bytes(renamer::fallback_new_name(name, parts, keep_extension)));
  }

  // None becomes an empty dict, so the steps below can rely on a map. A dict from the caller is
  // passed on itself, not copied: a replaced step that changes it changes what the later steps and
  // the caller see.
  nb::object metadata_map = metadata.is_none() ? nb::dict() : nb::borrow(metadata);
  nb::dict arguments;
  arguments["language"] = self.config.attr("language");
  arguments["content"] = content;
  arguments["filename"] = stem;
  arguments["file_extension"] = file_ext;
  // The result goes into the arguments unchecked, unlike the two name steps, which pass through
  // `text_from_step`.
  arguments["custom_prompt"] = self_object.attr("_build_enhanced_prompt")(file_path, metadata_map);
  arguments["metadata"] = metadata_map;
  arguments["is_image"] = renamer::is_image_extension(parts.file_ext);
  host_services::PromptPair prompts = host_services::build_prompt_pair("rename", arguments);

  // Looked up only now, so renames that end in the fallback do not need the message classes.
  host_services::ChatMessageKinds kinds{bound_name("SystemMessage"), bound_name("HumanMessage")};
  nb::list messages = host_services::build_chat_messages(kinds, prompts.system, prompts.user);
  nb::str response = host_services::call_with_retry(
      self.client, messages, {renamer::kModelRetries, renamer::kModelTimeoutSeconds});

  // The order matters: cleaning yields a bare stem, the date is put in front of that, and
  // `finished_name` adds the extension last. Dating a name that was not yet cleaned would look for
  // a date behind whatever the model wrote first.
  nb::object cleaned = self_object.attr("_clean_filename")(response, stem, file_ext);
  // `cleaned` is handed on as it came. The built-in date step refuses anything but text itself,
  // and the check here covers what a replaced one returns.
  std::string dated = text_from_step(
      self_object.attr("_apply_date_postprocess")(cleaned, stem, metadata_map), "new_name");
  bool keep_extension = is_truthy(self.config.attr("keep_extension"));
  return success_result(file_path, original_name,
                        text_from_bytes(renamer::finished_name(dated, parts, keep_extension)));
}

// What is kept of a caught exception: `kind` appears only in the log line, `message` both there
// and in the result.
struct Failure {
  nb::str kind;
  nb::str message;
};

nb::str message_of(nb::handle exception) {
  // An exception's own `__str__` can raise. That second error is cleared and the message left
  // empty, so that reporting one failure does not start another.
  PyObject* text = PyObject_Str(exception.ptr());
  if (text == nullptr) {
    PyErr_Clear();
    return nb::str("");
  }
  return nb::steal<nb::str>(text);
}

// Our own C++ failures are named after the Python exception each would become.
const char* python_kind_of(const std::exception& error) {
  // Each cast also catches derived types, and what matches none ends as RuntimeError. A bad
  // expression in `Pattern` (std::invalid_argument) is thus reported as ValueError, a failed match
  // (std::runtime_error) as RuntimeError.
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
  if (dynamic_cast<const std::out_of_range*>(&error)) return "IndexError";
  if (dynamic_cast<const std::overflow_error*>(&error)) return "OverflowError";
  if (dynamic_cast<const std::invalid_argument*>(&error) ||
      dynamic_cast<const std::domain_error*>(&error) ||
      dynamic_cast<const std::length_error*>(&error) ||
      dynamic_cast<const std::range_error*>(&error)) {
    return "ValueError";
  }
  return "RuntimeError";
}

nb::object error_result(nb::handle file_path, nb::handle original_name, const Failure& failure) {
  try {
    nb::str line = text_from_bytes("[Renamer] 重命名失败 ");
    for (nb::handle piece : {original_name, nb::handle(text_from_bytes(": ")), nb::handle(failure.kind),
                             nb::handle(text_from_bytes(": ")), nb::handle(failure.message)}) {
      line = nb::steal<nb::str>(PyUnicode_Concat(line.ptr(), piece.ptr()));
    }
    // The logger is looked up inside the try, so a missing name lands in the same handler as a
    // logger that raises.
    host_services::HostLogger(bound_name("logger")).error(plain_text(line));
  } catch (nb::python_error& error) {
    // A broken logger must not turn the error result into an exception.
    if (!is_ordinary_error(error)) throw;
  }
  // The original name is returned as the new one, so applying the result leaves the file's name as
  // it was. This call stands outside the try: if `RenameResult` itself fails, the caller gets the
  // exception.
  return bound_name("RenameResult")("original_path"_a = file_path,
                                    "original_name"_a = original_name,
                                    "new_name"_a = original_name, "status"_a = "error",
                                    "error"_a = failure.message);
}

nb::object rename_file(nb::pointer_and_handle<FileRenamer> self, nb::handle file_path,
                       nb::handle metadata) {
  // Arguments of the wrong kind raise to the caller instead of becoming an error result, because
  // the checks and the split run before the try. The split has to: an error result needs
  // `original_name`.
  require_text(file_path, "file_path");
  require_metadata(metadata, "metadata");
  renamer::PathParts parts = renamer::split_path(text_bytes(file_path));
  nb::str original_name = text_from_bytes(parts.original_name);

  // The handlers only record the failure. The result is built after them, when the caught
  // exception has been released, since building it calls back into Python for the logger and
  // `RenameResult`.
  std::optional<Failure> failure;
  try {
    return rename_guarded(self.h, *self.p, file_path, metadata, parts, original_name);
  } catch (nb::python_error& error) {
    if (!is_ordinary_error(error)) throw;  // KeyboardInterrupt, SystemExit go on
    // For a KeyError on 'language' this keeps the kind "KeyError" and the message "'language'",
    // quotes included, as Python's `str` gives it.
    failure = Failure{nb::borrow<nb::str>(nb::handle(error.type()).attr("__name__")),
                      message_of(error.value())};
  } catch (const nb::cast_error&) {
    failure = Failure{nb::str("TypeError"), nb::str("unexpected value kind from the host")};
  } catch (const std::exception& error) {
    // Has to stay the last handler: the exception types above derive from std::exception and would
    // otherwise lose their own kind and message.
    failure = Failure{nb::str(python_kind_of(error)), text_from_bytes(error.what())};
  }
  return error_result(file_path, original_name, *failure);
}

// ---------------------------------------------------------------- internal steps for Python

nb::str clean_filename(const FileRenamer&, nb::handle response, nb::handle original_stem,
                       nb::handle file_ext) {
  require_text(response, "response");
  require_text(original_stem, "original_stem");
  require_text(file_ext, "file_ext");
  // Copied into native strings first, because the lambda may run without the GIL and must not
  // reach into Python objects. Only the answer's size decides on that, being the one input that
  // can be large.
  std::string answer = text_bytes(response), stem = text_bytes(original_stem), ext = text_bytes(file_ext);
  return text_from_bytes(run_native(answer.size(), [&] { return renamer::clean_filename(answer, stem, ext); }));
}

nb::str apply_date_postprocess(const FileRenamer&, nb::handle new_name, nb::handle original_stem,
                               nb::handle metadata) {
  require_text(new_name, "new_name");
  require_text(original_stem, "original_stem");
  require_metadata(metadata, "metadata");
  // The date comes from the old stem alone; `metadata` is merely checked for its kind.
  return text_from_bytes(renamer::apply_date_postprocess(text_bytes(new_name), text_bytes(original_stem)));
}

nb::str generate_from_filename(const FileRenamer& self, nb::handle stem, nb::handle ext) {
  require_text(stem, "stem");
  require_text(ext, "ext");
  // The instance is needed for its config, which selects the language of the type name.
  return text_from_bytes(
      renamer::generate_from_filename(text_bytes(stem), text_bytes(ext), language_of(self.config)));
}

}  // namespace

NB_MODULE(renamer, m) {
  // Bound in this order; a failure of any of them fails the load.
  nb::object logger = host_services::import_name("logger", "logger");
  nb::object client_factory = host_services::import_name("lib.engine.ai_client", "AIClientFactory");
  nb::object rename_result =
      host_services::import_name("lib.engine.result_accumulator", "RenameResult");
  std::string module_name = nb::str(m.attr("__name__")).c_str();
  host_services::ChatMessageKinds kinds =
      host_services::find_chat_message_kinds(module_name.c_str());
  // Kept before the names are set, which is fine because it is the live dictionary: the attributes
  // assigned below, and later replacements by the host, show up in it.
  module_namespace = PyModule_GetDict(m.ptr());

  // `bound_name` finds these by their exact spelling, so renaming an attribute here means changing
  // its lookups as well.
  m.attr("logger") = logger;
  m.attr("AIClientFactory") = client_factory;
  m.attr("RenameResult") = rename_result;
  m.attr("SystemMessage") = kinds.system;
  m.attr("HumanMessage") = kinds.human;

  // The fields are exposed read-only, which keeps a config's hash steady while it serves as a key.
  // `__hash__` is defined next to `__eq__` because both rest on `config_fields`.
  nb::class_<RenameConfig>(m, "RenameConfig",
                           "Settings of one rename job; not changed after construction.")
      // Every argument admits None so that the kind checks, not the binding, report it.
      .def("__init__", &construct_config,
           nb::sig("def __init__(self, language: str = 'Chinese', custom_prompt: str | None = "
                   "None, max_chars: int = 5000, keep_extension: bool = True, "
                   "image_recognition_method: str = 'tesseract', is_local: bool = False, "
                   "online_model: str | None = None) -> None"),
           "language"_a.none() = "Chinese",
           "custom_prompt"_a.none() = nb::none(),
           "max_chars"_a.none() = renamer::kDefaultMaxChars, "keep_extension"_a.none() = true,
           "image_recognition_method"_a.none() = "tesseract",
           "is_local"_a.none() = false, "online_model"_a.none() = nb::none())
      .def_ro("language", &RenameConfig::language)
      .def_ro("custom_prompt", &RenameConfig::custom_prompt)
      .def_ro("max_chars", &RenameConfig::max_chars)
      .def_ro("keep_extension", &RenameConfig::keep_extension)
      .def_ro("image_recognition_method", &RenameConfig::image_recognition_method)
      .def_ro("is_local", &RenameConfig::is_local)
      .def_ro("online_model", &RenameConfig::online_model)
      .def("__repr__", &config_repr)
      .def("__eq__", &config_equals, "other"_a.none())
      .def("__hash__", [](const RenameConfig& config) { return nb::hash(config_fields(config)); });

  // Instances take attributes of their own, as Python objects do, so a step can be
  // replaced on one renamer; the three settings stay read-only.
  nb::class_<FileRenamer>(m, "FileRenamer", nb::type_slots(renamer_slots), nb::dynamic_attr(),
                          "Proposes one new name per file; safe to call from many threads.")
      .def(
          "__init__",
          [](FileRenamer* self, nb::handle client_factory, nb::handle extractor,
             nb::handle config) {
            // Takes the three objects without any check. One that does not fit shows up only when
            // a rename uses it, and an ordinary exception from it then becomes an error result.
            new (self) FileRenamer{nb::borrow(client_factory), nb::borrow(extractor),
                                   nb::borrow(config)};
          },
          nb::sig("def __init__(self, client_factory: AIClientFactory, extractor: object, "
                  "config: RenameConfig) -> None"),
          "client_factory"_a.none(), "extractor"_a.none(), "config"_a.none())
      .def_ro("_client", &FileRenamer::client)
      .def_ro("_extractor", &FileRenamer::extractor)
      .def_ro("_config", &FileRenamer::config)
      .def("rename", &rename_file,
           nb::sig("def rename(self, file_path: str, metadata: dict | None = None) "
                   "-> RenameResult"),
           "file_path"_a.none(), "metadata"_a.none() = nb::none(),
           "One proposed new name for one file; failures become error results.")
      .def("_build_enhanced_prompt",
           [](const FileRenamer& self, nb::handle file_path, nb::handle metadata) {
             // `rename_guarded` reaches this step through the Python attribute, so the checks here
             // apply to its calls and to direct ones alike.
             require_text(file_path, "file_path");
             require_metadata(metadata, "metadata");
             return build_enhanced_prompt(self, file_path, metadata);
           },
           "file_path"_a.none(), "metadata"_a.none() = nb::none())
      .def("_clean_filename", &clean_filename, "response"_a.none(), "original_stem"_a.none(),
           "file_ext"_a.none())
      .def("_apply_date_postprocess", &apply_date_postprocess, "new_name"_a.none(),
           "original_stem"_a.none(), "metadata"_a.none() = nb::none())
      .def("_generate_from_filename", &generate_from_filename, "stem"_a.none(), "ext"_a.none());
}
