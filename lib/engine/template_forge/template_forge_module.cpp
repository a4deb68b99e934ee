// Python binding of the prompt templates: converts and checks arguments, calls the core.
#include <nanobind/nanobind.h>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/engine/template_forge/template_forge.h"
#include "lib/common/python_boundary.h"

namespace nb = nanobind;
using namespace nb::literals;
namespace tf = template_forge;
using python_boundary::is_truthy;
using python_boundary::is_whole_number;
using python_boundary::refuse_kind;
using python_boundary::text_from_bytes;
using python_boundary::Utf8View;

namespace {

// Reads one call's arguments. Every parameter is received as a plain object and checked
// here, so that a wrong kind raises a TypeError naming just that parameter (nanobind's
// own message would list the whole signature). A required parameter that the caller
// left out arrives as the `missing` marker. Needs the GIL.
class ArgumentReader {
 public:
  // Both arguments are only borrowed: `function` must outlive the reader (the bindings pass string
  // literals), and `missing` is a bare handle, so the binding's lambda has to own the marker
  // object.
  ArgumentReader(const char* function, nb::handle missing) : function_(function), missing_(missing) {}

  // The view points into `keep_alive_`, so it is valid only while this reader lives. Subclasses of
  // str pass the check; None does not, even for a parameter whose default is an empty text.
  std::string_view text(nb::handle value, const char* name) {
    // The marker is looked for before the kind is checked; the other way round, a left-out
    // argument would be reported as a wrong kind instead of a missing one.
    require(value, name);
    if (!PyUnicode_Check(value.ptr())) refuse(name, "str", value);
    return utf8(value);
  }

  // An absent (None) text reads as empty, which every builder treats as "not given".
  std::string_view optional_text(nb::handle value, const char* name) {
    // A parameter that accepts None can still be required, so None and the marker are told apart:
    // None means "nothing to give", the marker means the caller forgot it.
    require(value, name);
    if (value.is_none()) return {};
    if (!PyUnicode_Check(value.ptr())) refuse(name, "str or None", value);
    return utf8(value);
  }

  // Returns owned strings, not views, and stops at the first item that is not a str. An empty list
  // gives an empty vector.
  std::vector<std::string> text_list(nb::handle value, const char* name) {
    require(value, name);
    if (!PyList_Check(value.ptr())) refuse(name, "list", value);
    // Copied, so the list may change once the GIL is released.
    std::vector<std::string> names;
    const Py_ssize_t size = PyList_GET_SIZE(value.ptr());
    names.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      // Borrowed from the list, which the call's arguments keep alive while the GIL is held;
      // nothing is released here.
      nb::handle item = PyList_GET_ITEM(value.ptr(), i);
      if (!PyUnicode_Check(item.ptr())) {
        // The index counts from zero: for ["a", 3] the subject ends in "item 1". The text is built
        // only on the failing path, so good lists pay nothing for it.
        const std::string subject = python_boundary::argument_subject(function_, name) +
                                    " item " + std::to_string(i);
        refuse_kind(subject.c_str(), "str", item);
      }
      names.emplace_back(utf8(item));
    }
    return names;
  }

  // Checks the kind itself before handing over to text_list, so that the error says "list or
  // None"; text_list alone would name only "list". None and an empty list both come back as an
  // empty vector.
  std::vector<std::string> optional_text_list(nb::handle value, const char* name) {
    require(value, name);
    if (value.is_none()) return {};
    if (!PyList_Check(value.ptr())) refuse(name, "list or None", value);
    return text_list(value, name);
  }

  // A map that must be a dict, or may be None when `may_be_absent`.
  std::optional<nb::dict> map(nb::handle value, const char* name, bool may_be_absent) const {
    // The result is nullopt only when `may_be_absent` is true and the value is None, so a caller
    // that passes false may dereference it without a check.
    require(value, name);
    if (may_be_absent && value.is_none()) return std::nullopt;
    if (!PyDict_Check(value.ptr())) refuse(name, may_be_absent ? "dict or None" : "dict", value);
    // Takes a reference of its own but copies no entries. The dict can still be changed by other
    // Python code, so its values must be turned into C++ data before Run releases the GIL.
    return nb::borrow<nb::dict>(value);
  }

  // Any value, judged by Python's truth test.
  bool flag(nb::handle value, const char* name) const {
    // No kind is refused here, only the marker. None, 0 and "" give false, while any non-empty str
    // gives true, even the text "False".
    require(value, name);
    return is_truthy(value);
  }

  // Accepts the whole range of long long, zero and negative numbers included; any tighter limit is
  // up to the builder that receives the number.
  long long integer(nb::handle value, const char* name) const {
    require(value, name);
    // A bool is an int to Python, but never a meaningful count.
    if (!is_whole_number(value)) refuse(name, "int", value);
    int overflow = 0;
    // An int that does not fit sets `overflow` to 1 or -1 and returns -1 without raising, so the
    // OverflowError has to be set below. Testing the flag rather than the result lets a genuine -1
    // through.
    const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0) {
      const std::string message = python_boundary::argument_subject(function_, name) + " is too large";
      PyErr_SetString(PyExc_OverflowError, message.c_str());
      // Carries the Python error set just above out through the C++ frames, so the error indicator
      // must already be set at this point.
      throw nb::python_error();
    }
    return number;
  }

 private:
  // Compares identity, not equality, so no `__eq__` of a caller's object can run or pretend to be
  // the marker. A left-out content gives "classify() missing required argument 'content'".
  void require(nb::handle value, const char* name) const {
    if (value.is(missing_)) {
      throw nb::type_error((std::string(function_) + "() missing required argument '" + name + "'").c_str());
    }
  }

  // Declared noreturn because the checks rely on it: each caller goes straight on to treat the
  // value as the kind it asked for, with no return after the refusal.
  [[noreturn]] void refuse(const char* name, const char* expected, nb::handle value) const {
    python_boundary::refuse_argument(function_, name, expected, value);
  }

  // Adds one entry per text and returns a view into it. This is why the methods that hand out text
  // are not const, while the checks that yield plain values are.
  std::string_view utf8(nb::handle text) { return keep_alive_.emplace_back(text).view(); }

  const char* function_;
  nb::handle missing_;
  // A deque, since adding at its end never moves the earlier entries. A vector would relocate them
  // when it grows, and the views already handed out could then point at the old places.
  std::deque<Utf8View> keep_alive_;  // what the returned views point into
};

// The value stored under `key` (borrowed), or nullptr when the key does not exist.
PyObject* LookUp(const nb::dict& map, const char* key) {
  // Gives no reference to the caller, so the pointer holds only as long as the dict keeps the
  // entry. A failed lookup also reads as nullptr, because this API function drops errors.
  return PyDict_GetItemString(map.ptr(), key);
}

// The value's ordinary text form, as Python's str() gives it.
std::string TextForm(nb::handle value) { return python_boundary::text_bytes(nb::str(value)); }

// Reads by the existence of a key, not by its value: {"refined_prompt": None} yields the text
// "None", and only a key that is not there leaves the field at nullopt.
tf::RefinementInfo ReadRefinement(const nb::dict& map) {
  tf::RefinementInfo info;
  if (PyObject* value = LookUp(map, "refined_prompt")) info.refined_prompt = TextForm(value);
  if (PyObject* value = LookUp(map, "classification_dimension")) {
    info.classification_dimension = TextForm(value);
  }
  return info;
}

// Only entries whose value passes the truth test are shown, in their text form.
tf::FileMetadata ReadMetadata(const std::optional<nb::dict>& map) {
  tf::FileMetadata metadata;
  // An absent map leaves every field empty, which the builders treat as nothing to show.
  if (!map) return metadata;
  // One rule for the three fields. With {"file_size": 0, "created_date": "May"}, the size fails
  // the truth test and stays empty, while the date is stored as "May".
  const auto read = [&map](const char* key, std::string& field) {
    PyObject* value = LookUp(*map, key);
    if (value != nullptr && is_truthy(value)) field = TextForm(value);
  };
  read("created_date", metadata.created_date);
  read("modified_date", metadata.modified_date);
  read("file_size", metadata.file_size);
  return metadata;
}

// A key that exists always decides, even with None as its value: {"content": None} gives false and
// hides the content, whereas an empty map leaves both entries unset and so keeps the defaults.
tf::ReferenceItems ReadReferenceItems(const std::optional<nb::dict>& map) {
  tf::ReferenceItems items;
  if (!map) return items;
  if (PyObject* value = LookUp(*map, "content")) items.content = is_truthy(value);
  if (PyObject* value = LookUp(*map, "filename")) items.filename = is_truthy(value);
  return items;
}

// The refinement result counts only when it is a non-empty map.
std::optional<tf::RefinementInfo> ReadOptionalRefinement(const std::optional<nb::dict>& map) {
  // An empty dict is treated like None here. The binding of `_classify_custom` calls
  // ReadRefinement directly instead, so there an empty dict is a valid refinement with both fields
  // unset.
  if (!map || map->size() == 0) return std::nullopt;
  return ReadRefinement(*map);
}

// The three facts about one file that every classify and rename step takes; the third
// is the file type (classification) or the extension (renaming).
struct FileArguments {
  // Views only: they end with the ArgumentReader that produced them, so this struct must not
  // outlive the call.
  std::string_view content;
  std::string_view filename;
  std::string_view type;
};

// Reads in the order of the Python signature, so with several bad arguments the leftmost is the
// one reported. `type_name` makes the error speak of "file_type" or "file_extension", as the
// caller knows it.
FileArguments ReadFile(ArgumentReader& args, nb::handle content, nb::handle filename,
                       nb::handle type, const char* type_name) {
  FileArguments file;
  file.content = args.text(content, "content");
  file.filename = args.text(filename, "filename");
  file.type = args.text(type, type_name);
  return file;
}

// A caller's argument that a prompt may hold verbatim: its UTF-8 form and the str itself.
struct ReusableText {
  // Both members must describe the same str, since UserText finds the place by the bytes and then
  // puts in the object. A default-made value has an invalid handle and switches the reuse off.
  std::string_view utf8;
  nb::handle text;
};

// Arguments shorter than this are cheaper to decode again than to look for.
constexpr std::size_t kShortestReusedText = 256;

// System prompts are made of the template constants (and at most the user's rule), so a
// run builds the same few again and again: each is decoded once and kept as an interned
// str. Touched only with the GIL held; the entries live as long as the process.
class SystemTextCache {
 public:
  // Looks for the bytes one entry after another, which stays cheap with at most 32 entries and a
  // string compare that can stop at unequal lengths. The caller gets its own reference on a hit as
  // well as on a miss.
  nb::str text_of(std::string_view bytes) {
    for (const Entry& entry : entries_) {
      if (entry.bytes == bytes) return nb::borrow<nb::str>(entry.text);
    }
    // Decoded before any slot is touched, so a failure here leaves the cache as it was.
    nb::str text = text_from_bytes(bytes);
    PyObject* interned = text.release().ptr();
    // May swap the pointer for an equal str that is already interned and moves our one reference
    // over to it. So the raw pointer is used from here on, and the object released above must not
    // be.
    PyUnicode_InternInPlace(&interned);
    // Fills up to 32 slots, then overwrites them in turn: the 33rd distinct text replaces slot 0,
    // the 34th slot 1. The oldest insertion goes first, however often it was used. The limit
    // matters because a user's rule can make a system prompt unique.
    Entry& slot = entries_.size() < kEntries ? entries_.emplace_back() : entries_[next_evicted_++ % kEntries];
    // Drops the reference of the text being replaced; a fresh slot holds nullptr, which this call
    // ignores.
    Py_XDECREF(slot.text);
    // The bytes are copied because the view points into the prompt pair, which is gone once Run
    // returns.
    slot = Entry{std::string(bytes), interned};
    // Makes the second of two references: the slot keeps one, and the returned object takes over
    // the other. Without it, the caller's release would free a str that the cache still points to.
    Py_INCREF(interned);
    return nb::steal<nb::str>(interned);
  }

 private:
  static constexpr std::size_t kEntries = 32;
  struct Entry {
    std::string bytes;
    // A raw pointer without a destructor, so the static cache makes no Python call when it is torn
    // down at process exit, when the interpreter may already be gone.
    PyObject* text = nullptr;  // one reference owned
  };
  std::vector<Entry> entries_;
  std::size_t next_evicted_ = 0;
};

// Shared by all bindings in this module. Run uses it only after the GIL is back, which is its only
// protection against concurrent calls.
SystemTextCache system_texts;

// The user prompt as Python text. When it holds `reused` verbatim (the file's content, as
// a rule of the builders), that part is the caller's own str and only the rest is decoded:
// decoding the content again was most of the cost of a call.
nb::str UserText(std::string_view prompt, const ReusableText& reused) {
  // Measured in UTF-8 bytes, not characters: 100 Chinese characters of three bytes each make 300
  // and pass the limit of 256.
  const std::size_t size = reused.utf8.size();
  if (size < kShortestReusedText || !reused.text.is_valid()) return text_from_bytes(prompt);
  // Searches for the first 32 bytes only, which the size test above guarantees to exist. A cut
  // through the middle of a character does no harm, as this compares bytes and the full text is
  // checked next.
  const std::size_t start = prompt.find(reused.utf8.substr(0, 32));
  // Only the first hit is tried. If the same 32 bytes occur earlier in the prompt, say in a file
  // name, or the content is not there at all, the whole prompt is decoded instead: slower, but the
  // same text.
  if (start == std::string_view::npos || prompt.compare(start, size, reused.utf8) != 0) {
    return text_from_bytes(prompt);
  }
  // Valid UTF-8 starts and ends a whole character, so the three parts decode as the whole would.
  nb::str before = text_from_bytes(prompt.substr(0, start));
  // For a prompt of 1000 bytes with 600 bytes of content at 150, this decodes bytes 750 to 999,
  // and the line above bytes 0 to 149.
  nb::str after = text_from_bytes(prompt.substr(start + size));
  nb::object parts = nb::make_tuple(before, reused.text, after);
  // Joining with an empty separator copies the three parts into one new str. The result is a new
  // reference, hence the steal below, and nullptr means that a Python error is already set.
  PyObject* joined = PyUnicode_Join(nb::str("").ptr(), parts.ptr());
  if (joined == nullptr) throw nb::python_error();
  return nb::steal<nb::str>(joined);
}

// Runs the builder without the GIL; every input it sees is owned by C++ or by an
// immutable Python str that the call's arguments keep alive.
template <typename Build>
nb::tuple Run(Build&& build, const ReusableText& reused = {}) {
  // Lives outside the inner block, so that the prompts built without the GIL are still there when
  // they are turned into Python objects.
  tf::PromptPair pair;
  {
    // Taken back at the end of this block, also when `build` throws. The builder must therefore
    // not touch a Python object, and everything after the block may.
    nb::gil_scoped_release release;
    pair = build();
  }
  // The system prompt goes through the cache because it repeats between calls; the user prompt
  // differs with each file, so it is never stored.
  return nb::make_tuple(system_texts.text_of(pair.first), UserText(pair.second, reused));
}

constexpr const char* kModuleDoc =
    "\nTemplate Forge - Centralized prompt templates for file classification and renaming.\n\n"
    "All prompt generation logic is consolidated here to ensure consistency,\n"
    "maintainability, and high-quality AI responses across the application.\n";
constexpr const char* kClassDoc =
    "Centralized prompt template generator for classification and renaming.";

}  // namespace

// Runs once at import: publishes the fixed texts as module attributes, then registers the builders
// as static methods. Each binding follows one path: read and check all arguments with the GIL
// held, then let Run build the prompts without it.
NB_MODULE(template_forge, m) {
  m.doc() = kModuleDoc;

  const auto set_text = [&m](const char* name, std::string_view text) {
    // Passes the length explicitly, since a string_view need not end in a zero byte.
    m.attr(name) = nb::str(text.data(), text.size());
  };
  set_text("_CN_STANDARD_CATEGORIES", tf::kCnStandardCategories);
  set_text("_CN_CATEGORY_TABLE", tf::kCnCategoryTable);
  set_text("_CN_MERGE_RULES", tf::kCnMergeRules);
  // Builds the joined text during import, so later calls find the static string ready.
  set_text("_CN_CLASSIFY_BASE", tf::CnClassifyBase());
  set_text("_EN_CLASSIFY_BASE", tf::kEnClassifyBase);
  set_text("_CN_JSON_FORMAT", tf::kCnJsonFormat);
  set_text("_EN_JSON_FORMAT", tf::kEnJsonFormat);
  set_text("_CN_RENAME_DOC", tf::kCnRenameDoc);
  set_text("_CN_RENAME_IMAGE", tf::kCnRenameImage);
  set_text("_EN_RENAME_DOC", tf::kEnRenameDoc);
  set_text("_EN_RENAME_IMAGE", tf::kEnRenameImage);

  // Default of every required parameter, so that leaving one out is reported by name.
  nb::object missing = nb::module_::import_("builtins").attr("object")();

  nb::class_<tf::TemplateForge> forge(m, "TemplateForge", kClassDoc);
  // The methods are all static, so an instance is never needed; this merely keeps
  // `TemplateForge()` callable from Python.
  forge.def(nb::init<>());

  // The lambda captures `missing` by value and so owns a reference to the marker. `.none()` lets
  // None reach ArgumentReader, which decides whether it is allowed. The signature text is written
  // by hand, so a changed default must be changed there too, as well as in the argument list.
  forge.def_static(
      "classify",
      [missing](nb::handle language, nb::handle content, nb::handle filename, nb::handle file_type,
                nb::handle custom_prompt, nb::handle refined_info,
                nb::handle existing_categories) {
        // Must stay alive until Run returns, because the views read below point into it.
        ArgumentReader args("classify", missing);
        const std::string_view language_text = args.text(language, "language");
        const FileArguments file = ReadFile(args, content, filename, file_type, "file_type");
        const std::string_view rule = args.optional_text(custom_prompt, "custom_prompt");
        // Turned into C++ strings here, as str() on the values may run Python code and needs the
        // GIL.
        const auto refinement =
            ReadOptionalRefinement(args.map(refined_info, "refined_info", /*may_be_absent=*/true));
        const auto existing = args.optional_text_list(existing_categories, "existing_categories");
        // Capturing by reference is enough: Run calls the lambda before it returns, while all
        // these locals still exist.
        return Run([&] {
          return tf::TemplateForge::classify(language_text, file.content, file.filename,
                                             file.type, rule, refinement, existing);
        }, ReusableText{file.content, content});
      },
      "language"_a.none() = missing, "content"_a.none() = missing, "filename"_a.none() = missing,
      "file_type"_a.none() = "", "custom_prompt"_a.none() = nb::none(),
      "refined_info"_a.none() = nb::none(), "existing_categories"_a.none() = nb::none(),
      nb::sig("@staticmethod\n"
              "def classify(language: str, content: str, filename: str, file_type: str = '', "
              "custom_prompt: str | None = None, refined_info: dict | None = None, "
              "existing_categories: list[str] | None = None) -> tuple[str, str]"));

  // Takes a flag where `classify` takes a language name. The flag goes through the truth test, so
  // passing the text "English" here would select Chinese. None is accepted for the categories, but
  // the argument cannot be left out.
  forge.def_static(
      "_classify_default",
      [missing](nb::handle is_chinese, nb::handle content, nb::handle filename,
                nb::handle file_type, nb::handle existing_categories) {
        ArgumentReader args("_classify_default", missing);
        const bool chinese = args.flag(is_chinese, "is_chinese");
        const FileArguments file = ReadFile(args, content, filename, file_type, "file_type");
        const auto existing = args.optional_text_list(existing_categories, "existing_categories");
        return Run([&] {
          return tf::TemplateForge::classify_default(chinese, file.content, file.filename,
                                                     file.type, existing);
        }, ReusableText{file.content, content});
      },
      "is_chinese"_a.none() = missing, "content"_a.none() = missing,
      "filename"_a.none() = missing, "file_type"_a.none() = missing,
      "existing_categories"_a.none() = missing,
      nb::sig("@staticmethod\n"
              "def _classify_default(is_chinese: bool, content: str, filename: str, "
              "file_type: str, existing_categories: list[str] | None) -> tuple[str, str]"));

  forge.def_static(
      "_classify_custom",
      [missing](nb::handle is_chinese, nb::handle content, nb::handle filename,
                nb::handle file_type, nb::handle custom_prompt, nb::handle refined_info,
                nb::handle existing_categories) {
        ArgumentReader args("_classify_custom", missing);
        const bool chinese = args.flag(is_chinese, "is_chinese");
        const FileArguments file = ReadFile(args, content, filename, file_type, "file_type");
        const std::string_view rule = args.text(custom_prompt, "custom_prompt");
        const tf::RefinementInfo refinement =
            ReadRefinement(*args.map(refined_info, "refined_info", /*may_be_absent=*/false));
        const auto existing = args.optional_text_list(existing_categories, "existing_categories");
        return Run([&] {
          return tf::TemplateForge::classify_custom(chinese, file.content, file.filename,
                                                    file.type, rule, refinement, existing);
        }, ReusableText{file.content, content});
      },
      "is_chinese"_a.none() = missing, "content"_a.none() = missing,
      "filename"_a.none() = missing, "file_type"_a.none() = missing,
      "custom_prompt"_a.none() = missing, "refined_info"_a.none() = missing,
      "existing_categories"_a.none() = missing,
      nb::sig("@staticmethod\n"
              "def _classify_custom(is_chinese: bool, content: str, filename: str, "
              "file_type: str, custom_prompt: str, refined_info: dict, "
              "existing_categories: list[str] | None) -> tuple[str, str]"));

  // Takes a rule but no refinement result. The rule must be a str here, so None is refused,
  // although `classify` accepts it.
  forge.def_static(
      "_classify_simple_custom",
      [missing](nb::handle is_chinese, nb::handle content, nb::handle filename,
                nb::handle file_type, nb::handle custom_prompt, nb::handle existing_categories) {
        ArgumentReader args("_classify_simple_custom", missing);
        const bool chinese = args.flag(is_chinese, "is_chinese");
        const FileArguments file = ReadFile(args, content, filename, file_type, "file_type");
        const std::string_view rule = args.text(custom_prompt, "custom_prompt");
        const auto existing = args.optional_text_list(existing_categories, "existing_categories");
        return Run([&] {
          return tf::TemplateForge::classify_simple_custom(chinese, file.content, file.filename,
                                                           file.type, rule, existing);
        }, ReusableText{file.content, content});
      },
      "is_chinese"_a.none() = missing, "content"_a.none() = missing,
      "filename"_a.none() = missing, "file_type"_a.none() = missing,
      "custom_prompt"_a.none() = missing, "existing_categories"_a.none() = missing,
      nb::sig("@staticmethod\n"
              "def _classify_simple_custom(is_chinese: bool, content: str, filename: str, "
              "file_type: str, custom_prompt: str, existing_categories: list[str] | None) "
              "-> tuple[str, str]"));

  forge.def_static(
      "rename",
      [missing](nb::handle language, nb::handle content, nb::handle filename,
                nb::handle file_extension, nb::handle custom_prompt, nb::handle metadata,
                nb::handle is_image) {
        ArgumentReader args("rename", missing);
        const std::string_view language_text = args.text(language, "language");
        // The extension travels in `file.type`; the name passed here only affects error messages.
        const FileArguments file = ReadFile(args, content, filename, file_extension, "file_extension");
        const std::string_view rule = args.optional_text(custom_prompt, "custom_prompt");
        const tf::FileMetadata file_metadata =
            ReadMetadata(args.map(metadata, "metadata", /*may_be_absent=*/true));
        const bool image = args.flag(is_image, "is_image");
        return Run([&] {
          return tf::TemplateForge::rename(language_text, file.content, file.filename, file.type,
                                           rule, file_metadata, image);
        }, ReusableText{file.content, content});
      },
      "language"_a.none() = missing, "content"_a.none() = missing, "filename"_a.none() = missing,
      "file_extension"_a.none() = "", "custom_prompt"_a.none() = nb::none(),
      "metadata"_a.none() = nb::none(), "is_image"_a.none() = false,
      nb::sig("@staticmethod\n"
              "def rename(language: str, content: str, filename: str, file_extension: str = '', "
              "custom_prompt: str | None = None, metadata: dict | None = None, "
              "is_image: bool = False) -> tuple[str, str]"));

  forge.def_static(
      "_rename_default",
      [missing](nb::handle is_chinese, nb::handle content, nb::handle filename,
                nb::handle file_extension, nb::handle metadata, nb::handle is_image) {
        ArgumentReader args("_rename_default", missing);
        const bool chinese = args.flag(is_chinese, "is_chinese");
        const FileArguments file = ReadFile(args, content, filename, file_extension, "file_extension");
        // The metadata has no default in this binding, so it must be passed, but None is fine and
        // leaves all three fields empty.
        const tf::FileMetadata file_metadata =
            ReadMetadata(args.map(metadata, "metadata", /*may_be_absent=*/true));
        const bool image = args.flag(is_image, "is_image");
        return Run([&] {
          return tf::TemplateForge::rename_default(chinese, file.content, file.filename, file.type,
                                                   file_metadata, image);
        }, ReusableText{file.content, content});
      },
      "is_chinese"_a.none() = missing, "content"_a.none() = missing,
      "filename"_a.none() = missing, "file_extension"_a.none() = missing,
      "metadata"_a.none() = missing, "is_image"_a.none() = missing,
      nb::sig("@staticmethod\n"
              "def _rename_default(is_chinese: bool, content: str, filename: str, "
              "file_extension: str, metadata: dict | None, is_image: bool) -> tuple[str, str]"));

  // Has no image flag, unlike `_rename_default`: the custom builder does not take one.
  forge.def_static(
      "_rename_custom",
      [missing](nb::handle is_chinese, nb::handle content, nb::handle filename,
                nb::handle file_extension, nb::handle custom_prompt, nb::handle metadata) {
        ArgumentReader args("_rename_custom", missing);
        const bool chinese = args.flag(is_chinese, "is_chinese");
        const FileArguments file = ReadFile(args, content, filename, file_extension, "file_extension");
        const std::string_view rule = args.text(custom_prompt, "custom_prompt");
        const tf::FileMetadata file_metadata =
            ReadMetadata(args.map(metadata, "metadata", /*may_be_absent=*/true));
        return Run([&] {
          return tf::TemplateForge::rename_custom(chinese, file.content, file.filename, file.type,
                                                  rule, file_metadata);
        }, ReusableText{file.content, content});
      },
      "is_chinese"_a.none() = missing, "content"_a.none() = missing,
      "filename"_a.none() = missing, "file_extension"_a.none() = missing,
      "custom_prompt"_a.none() = missing, "metadata"_a.none() = missing,
      nb::sig("@staticmethod\n"
              "def _rename_custom(is_chinese: bool, content: str, filename: str, "
              "file_extension: str, custom_prompt: str, metadata: dict | None) "
              "-> tuple[str, str]"));

  forge.def_static(
      "classify_folder",
      [missing](nb::handle language, nb::handle folder_name, nb::handle folder_summary,
                nb::handle custom_prompt) {
        ArgumentReader args("classify_folder", missing);
        const std::string_view language_text = args.text(language, "language");
        const std::string_view name = args.text(folder_name, "folder_name");
        // May be left out, which gives an empty text, but an explicit None is refused; only the
        // rule below accepts None.
        const std::string_view summary = args.text(folder_summary, "folder_summary");
        const std::string_view rule = args.optional_text(custom_prompt, "custom_prompt");
        // No reusable text is passed, so the user prompt is decoded as a whole.
        return Run([&] {
          return tf::TemplateForge::classify_folder(language_text, name, summary, rule);
        });
      },
      "language"_a.none() = missing, "folder_name"_a.none() = missing,
      "folder_summary"_a.none() = "", "custom_prompt"_a.none() = nb::none(),
      nb::sig("@staticmethod\n"
              "def classify_folder(language: str, folder_name: str, folder_summary: str = '', "
              "custom_prompt: str | None = None) -> tuple[str, str]"));

  forge.def_static(
      "match_existing",
      [missing](nb::handle language, nb::handle content, nb::handle existing_categories,
                nb::handle custom_prompt, nb::handle filename, nb::handle reference_items) {
        ArgumentReader args("match_existing", missing);
        const std::string_view language_text = args.text(language, "language");
        const std::string_view content_text = args.text(content, "content");
        // The list is required and None is refused, but an empty list gets through to the builder.
        const auto existing = args.text_list(existing_categories, "existing_categories");
        const std::string_view rule = args.optional_text(custom_prompt, "custom_prompt");
        const std::string_view filename_text = args.optional_text(filename, "filename");
        const tf::ReferenceItems references =
            ReadReferenceItems(args.map(reference_items, "reference_items", /*may_be_absent=*/true));
        // The content is offered for reuse even when the reference items may hide it; if the
        // prompt does not hold it, UserText simply decodes everything.
        return Run([&] {
          return tf::TemplateForge::match_existing(language_text, content_text, existing, rule,
                                                   filename_text, references);
        }, ReusableText{content_text, content});
      },
      "language"_a.none() = missing, "content"_a.none() = missing,
      "existing_categories"_a.none() = missing, "custom_prompt"_a.none() = nb::none(),
      "filename"_a.none() = nb::none(), "reference_items"_a.none() = nb::none(),
      nb::sig("@staticmethod\n"
              "def match_existing(language: str, content: str, existing_categories: list[str], "
              "custom_prompt: str | None = None, filename: str | None = None, "
              "reference_items: dict | None = None) -> tuple[str, str]"));

  // The rule comes first and the language second, the reverse of the file methods, so positional
  // callers must mind the order.
  forge.def_static(
      "refine_user_prompt",
      [missing](nb::handle custom_prompt, nb::handle language) {
        ArgumentReader args("refine_user_prompt", missing);
        const std::string_view rule = args.text(custom_prompt, "custom_prompt");
        const std::string_view language_text = args.text(language, "language");
        return Run([&] { return tf::TemplateForge::refine_user_prompt(rule, language_text); });
      },
      "custom_prompt"_a.none() = missing, "language"_a.none() = "Chinese",
      nb::sig("@staticmethod\n"
              "def refine_user_prompt(custom_prompt: str, language: str = 'Chinese') "
              "-> tuple[str, str]"));

  forge.def_static(
      "aggregate_categories",
      [missing](nb::handle categories, nb::handle language, nb::handle max_count) {
        ArgumentReader args("aggregate_categories", missing);
        const auto names = args.text_list(categories, "categories");
        const std::string_view language_text = args.text(language, "language");
        // Checked for kind and size only: True is refused as a bool, while 0 or -5 is passed on as
        // it is.
        const long long maximum = args.integer(max_count, "max_count");
        return Run([&] {
          return tf::TemplateForge::aggregate_categories(names, language_text, maximum);
        });
      },
      "categories"_a.none() = missing, "language"_a.none() = "Chinese",
      "max_count"_a.none() = 8,
      nb::sig("@staticmethod\n"
              "def aggregate_categories(categories: list[str], language: str = 'Chinese', "
              "max_count: int = 8) -> tuple[str, str]"));
}
