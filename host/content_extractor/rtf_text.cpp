// Rich Text Format: the body text without control words, font and colour tables,
// pictures or embedded objects. \'hh bytes are decoded with the document's code page
// (\ansicpgN, Windows-1252 when it names none), \uN characters taken as they are, with
// their fallback characters (\ucN) skipped. The \info group gives title and author.
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"
#include "host/content_extractor/text_decoding.h"
#include "lib/common/utf8_text.h"

namespace content_extraction {
namespace {

// Groups whose content is no body text. "*" marks any destination a reader may ignore.
bool is_skipped_destination(std::string_view word) {
  for (std::string_view name :
       {"fonttbl", "colortbl", "stylesheet", "listtable", "listoverridetable", "pict", "object", "objdata",
        "themedata", "colorschememapping", "datastore", "latentstyles", "xmlnstbl", "rsidtbl", "generator",
        "filetbl", "revtbl", "mmathPr", "pgdsctbl", "fldinst", "bkmkstart", "bkmkend", "header", "footer",
        "headerl", "headerr", "headerf", "footerl", "footerr", "footerf", "info", "nonshppict", "shppict",
        "userprops", "xe", "tc", "pntext", "pntxta", "pntxtb", "listtext", "operator", "company"})
    if (word == name) return true;
  return false;
}

struct Group {
  bool skipped = false;
  int fallback_chars = 1;  // \ucN: characters after \uN meant for readers without Unicode
  std::string* field = nullptr;  // \title or \author inside \info collects here
};

class RtfReader {
 public:
  RtfReader(std::string_view data, DocumentTextBuilder& out) : data_(data), out_(out) {}

  void read() {
    groups_.push_back(Group{});
    while (at_ < data_.size() && !out_.full()) {
      char c = data_[at_];
      if (c == '{') {
        flush_bytes();
        // Nesting is bounded so that a hostile file cannot grow the stack of groups.
        if (groups_.size() < 512) groups_.push_back(groups_.back());
        ++at_;
      } else if (c == '}') {
        flush_bytes();
        if (groups_.size() > 1) groups_.pop_back();
        ++at_;
      } else if (c == '\\') {
        control();
      } else if (c == '\r' || c == '\n') {
        ++at_;
      } else {
        flush_bytes();
        emit(std::string_view(&data_[at_], 1));
        ++at_;
      }
    }
    flush_bytes();
  }

  std::string title, author;

 private:
  void control() {
    ++at_;  // the backslash
    if (at_ >= data_.size()) return;
    char c = data_[at_];
    if (c == '\'') {
      if (at_ + 2 < data_.size() && std::isxdigit(static_cast<unsigned char>(data_[at_ + 1])) &&
          std::isxdigit(static_cast<unsigned char>(data_[at_ + 2]))) {
        bytes_ += static_cast<char>(std::strtol(std::string(data_.substr(at_ + 1, 2)).c_str(), nullptr, 16));
        at_ += 3;
        consume_fallback();
      } else {
        ++at_;  // a \' without its two hex digits stands for nothing
      }
      return;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      flush_bytes();
      ++at_;
      if (c == '*') groups_.back().skipped = true;
      else if (c == '~') emit("\u00A0");
      else if (c == '_') emit("\u2011");
      else if (c == '\\' || c == '{' || c == '}') emit(std::string_view(&data_[at_ - 1], 1));
      else if (c == '\n' || c == '\r') out_.end_line();
      return;
    }
    std::size_t start = at_;
    while (at_ < data_.size() && std::isalpha(static_cast<unsigned char>(data_[at_])) && at_ - start < 32) ++at_;
    std::string word(data_.substr(start, at_ - start));
    bool has_number = false;
    long number = 0;
    std::size_t number_start = at_;
    if (at_ < data_.size() && (data_[at_] == '-' || std::isdigit(static_cast<unsigned char>(data_[at_])))) {
      ++at_;
      while (at_ < data_.size() && std::isdigit(static_cast<unsigned char>(data_[at_])) && at_ - number_start < 11) ++at_;
      number = std::strtol(std::string(data_.substr(number_start, at_ - number_start)).c_str(), nullptr, 10);
      has_number = true;
    }
    if (at_ < data_.size() && data_[at_] == ' ') ++at_;
    apply(word, has_number, number);
  }

  void apply(const std::string& word, bool has_number, long number) {
    Group& group = groups_.back();
    if (word == "u" && has_number) {
      flush_bytes();
      // Negative values are code points above 32767 written as signed 16-bit numbers.
      unsigned long code = static_cast<unsigned long>(number < 0 ? number + 65536 : number);
      if (code >= 0xD800 && code < 0xDC00) {
        high_surrogate_ = code;
      } else {
        if (code >= 0xDC00 && code < 0xE000 && high_surrogate_ != 0)
          code = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (code - 0xDC00);
        high_surrogate_ = 0;
        std::string text;
        utf8::append_utf8(text, static_cast<char32_t>(code));
        emit(text);
      }
      skip_fallback_ = group.fallback_chars;
      return;
    }
    flush_bytes();
    if (word == "uc" && has_number) group.fallback_chars = static_cast<int>(std::max(0L, std::min(number, 8L)));
    else if (word == "ansicpg" && has_number && number > 0 && number < 100000) code_page_ = "CP" + std::to_string(number);
    else if (word == "title") group.field = &title;
    else if (word == "author") group.field = &author;
    else if (is_skipped_destination(word)) group.skipped = true;
    else if (word == "par" || word == "line" || word == "sect" || word == "page") out_.end_line();
    else if (word == "tab" || word == "cell") out_.add_cell_gap();
    else if (word == "row") out_.end_line();
    else if (word == "emdash") emit("\u2014");
    else if (word == "endash") emit("\u2013");
    else if (word == "lquote") emit("\u2018");
    else if (word == "rquote") emit("\u2019");
    else if (word == "ldblquote") emit("\u201C");
    else if (word == "rdblquote") emit("\u201D");
    else if (word == "bullet") emit("\u2022");
  }

  // After \uN, the next N characters (a \'hh counts as one) stand in for it; called
  // right after a \'hh byte was added.
  void consume_fallback() {
    if (skip_fallback_ > 0 && !bytes_.empty()) {
      --skip_fallback_;
      bytes_.pop_back();
    }
  }

  void emit(std::string_view text) {
    if (skip_fallback_ > 0 && text.size() == 1) {
      --skip_fallback_;
      return;
    }
    skip_fallback_ = 0;
    Group& group = groups_.back();
    if (group.field != nullptr) {
      if (group.field->size() < 1024) group.field->append(text);
      return;
    }
    if (group.skipped) return;
    out_.append(text);
  }

  // \'hh bytes in a row are one run of the code page (a double-byte character is two).
  void flush_bytes() {
    if (bytes_.empty()) return;
    std::string run;
    run.swap(bytes_);
    std::string text = decode(run);
    Group& group = groups_.back();
    if (group.field != nullptr) {
      if (group.field->size() < 1024) group.field->append(text);
    } else if (!group.skipped) {
      out_.append(text);
    }
  }

  // Bytes the code page cannot hold (a damaged file) are read as Windows-1252, the
  // default of RTF writers, and as Latin-1 where even that fails.
  std::string decode(const std::string& bytes) {
    if (auto converted = convert_to_utf8(bytes, code_page_.c_str(), false)) return std::move(*converted);
    if (auto converted = convert_to_utf8(bytes, "CP1252", false)) return std::move(*converted);
    std::string latin1;
    for (char c : bytes) utf8::append_utf8(latin1, static_cast<unsigned char>(c));
    return latin1;
  }

  std::string_view data_;
  DocumentTextBuilder& out_;
  std::size_t at_ = 0;
  std::vector<Group> groups_;
  std::string bytes_;
  std::string code_page_ = "CP1252";
  int skip_fallback_ = 0;
  unsigned long high_surrogate_ = 0;
};

// A document's text is rarely more than a few MB of RTF; pictures make the rest.
constexpr std::uint64_t kMaxRtfBytes = 32ull << 20;

std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

ExtractionResult read_rtf(SourceFile& file, std::size_t max_chars) {
  std::string data = file.read_prefix(kMaxRtfBytes);
  if (!file.error().empty()) return failure(file.error(), "rtf");
  if (!data.starts_with("{\\rtf")) return failure("not an RTF document", "rtf");
  DocumentTextBuilder builder(max_chars);
  RtfReader reader(data, builder);
  reader.read();
  ExtractionResult result;
  result.method = "rtf";
  result.text = builder.finish(result.truncated);
  result.truncated = result.truncated || data.size() < file.size();
  if (std::string title = trimmed(reader.title); !title.empty()) result.metadata["title"] = title;
  if (std::string author = trimmed(reader.author); !author.empty()) result.metadata["author"] = author;
  if (result.text.empty()) result.error = "document holds no text";
  return result;
}

}  // namespace content_extraction
