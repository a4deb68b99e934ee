// Plain text, code and HTML files.
#include <algorithm>
#include <string>
#include <utility>

#include "host/content_extractor/blank_text.h"
#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/html_text.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"
#include "host/content_extractor/text_decoding.h"
#include "lib/common/utf8_text.h"

namespace content_extraction {
namespace {

// Any encoding we read needs at most four bytes per code point, so this many bytes
// always hold max_chars characters; the floor leaves enough to judge the encoding.
std::uint64_t bytes_needed_for(std::size_t max_chars) {
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(max_chars) * 4 + 4, kSniffBytes);
}

// Markup takes room, so an HTML page gets a larger (still bounded) share of the file.
constexpr std::uint64_t kMaxHtmlBytes = 8ull << 20;

struct ReadText {
  std::string utf8;
  bool more_follows = false;
  std::string error;  // the file could not be read, or holds binary data
};

ReadText read_and_decode(SourceFile& file, std::uint64_t max_bytes) {
  ReadText read;
  std::string bytes = file.read_prefix(max_bytes);
  if (!file.error().empty()) {
    read.error = file.error();
    return read;
  }
  read.more_follows = bytes.size() < file.size();
  DecodedText decoded = decode_text_bytes(bytes, read.more_follows);
  read.utf8 = std::move(decoded.utf8);
  read.error = std::move(decoded.error);
  return read;
}

}  // namespace

ExtractionResult read_plain_text(SourceFile& file, std::size_t max_chars) {
  ReadText read = read_and_decode(file, bytes_needed_for(max_chars));
  if (!read.error.empty()) return failure(read.error, "text");
  std::string text = normalise_line_breaks(read.utf8);
  if (is_blank(text)) return failure("file holds no text", "text");
  ExtractionResult result;
  std::string_view cut = utf8::first_code_points(text, max_chars);
  result.truncated = cut.size() < text.size() || read.more_follows;
  result.text = std::string(cut);
  result.method = "text";
  return result;
}

ExtractionResult read_html(SourceFile& file, std::size_t max_chars) {
  std::string bytes = file.read_prefix(std::max(bytes_needed_for(max_chars), kMaxHtmlBytes));
  if (!file.error().empty()) return failure(file.error(), "html");
  bool more_follows = bytes.size() < file.size();
  DocumentTextBuilder builder(max_chars);
  std::string error = append_html_document(bytes, more_follows, builder);
  if (!error.empty()) return failure(error, "html");
  ExtractionResult result;
  result.method = "html";
  result.text = builder.finish(result.truncated);
  result.truncated = result.truncated || more_follows;
  if (result.text.empty()) result.error = "page holds no visible text";
  return result;
}

}  // namespace content_extraction
