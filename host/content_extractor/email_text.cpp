// E-mail messages saved as .eml (RFC 5322 with MIME): subject, sender and date from the
// headers (encoded words decoded), the body text (the plain part of an alternative, or
// the HTML one's visible text), and the names of the attachments. Parts nest at most a
// few levels and the message is read up to a bound, so a hostile one cannot run us deep
// or long.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/html_text.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"
#include "host/content_extractor/text_decoding.h"
#include "lib/common/utf8_text.h"

namespace content_extraction {
namespace {

constexpr std::uint64_t kMaxMessageBytes = 32ull << 20;
// Containers at depths 0 to 7 are opened; one at depth 8 is handled like a leaf, which ends the
// recursion of walk_part().
constexpr int kMaxPartDepth = 8;
constexpr std::size_t kMaxParts = 500;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result is a view into the caller's text. When that text is a temporary string, the view must
// be copied within the same expression, as media_type() does through lower().
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Bytes of a named charset as UTF-8; unknown charsets and bad bytes fall back to the
// plain-text detection.
std::string charset_to_utf8(std::string_view bytes, const std::string& charset) {
  std::string name = lower(charset);
  // These names need no conversion, but the bytes pass only if they are valid UTF-8 to the end. A
  // lone E4 byte labelled utf-8 goes on to decode_text_bytes().
  if (name.empty() || name == "utf-8" || name == "us-ascii") {
    if (utf8::valid_utf8_prefix(bytes) == bytes.size()) return std::string(bytes);
  } else if (auto converted = convert_to_utf8(bytes, charset.c_str(), false)) {
    return std::move(*converted);
  }
  return decode_text_bytes(bytes, false).utf8;
}

// Takes a digit in either case, so 'C' gives 12; -1 tells the callers to leave the escape as it
// stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Serves bodies and, with underscores_are_spaces, the Q form of header words. "=C3" gives 12 * 16
// + 3 = 195 as one byte; an "=" followed by neither two hex digits nor a line break stays in the
// text. Only a literal "_" becomes a space, so "=5F" still yields an underscore.
std::string decode_quoted_printable(std::string_view text, bool underscores_are_spaces) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      ++i;  // a soft line break
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += underscores_are_spaces && c == '_' ? ' ' : c;
    }
  }
  return out;
}

// Gathers six bits per character and puts out a byte once eight are there. In "TWFu", T (19) and W
// (22) make 19 * 64 + 22 = 1238 with 12 bits held; shifting right by 4 gives 77, an "M", and 4
// bits wait for the next character.
std::string decode_base64(std::string_view text) {
  std::string out;
  unsigned int buffer = 0;
  int bits = 0;
  for (char c : text) {
    int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
    // Line breaks, "=" padding and other characters outside the alphabet are skipped. Bits left at
    // the end that fill no byte are dropped.
    if (value < 0) continue;
    // Old bits may run off the top of buffer; they have been put out already, and only the lowest
    // ones still count.
    buffer = (buffer << 6) | static_cast<unsigned int>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// RFC 2047 encoded words ("=?utf-8?B?...?=") inside a header value; the blanks between
// two encoded words go.
std::string decode_header_value(std::string_view value) {
  std::string out;
  std::string pending_blank;
  bool after_word = false;
  std::size_t at = 0;
  while (at < value.size()) {
    // For "=?utf-8?Q?M=C3=A4rz?=" start is 0, charset_end 7, encoding_end 9 and end 19, which
    // leaves "M=C3=A4rz" as the payload. npos is handed on from search to search, so testing end
    // alone covers a missing piece.
    std::size_t start = value.find("=?", at);
    std::size_t charset_end = start == std::string_view::npos ? start : value.find('?', start + 2);
    std::size_t encoding_end = charset_end == std::string_view::npos ? charset_end : value.find('?', charset_end + 1);
    // The search starts behind the third "?", because in "?Q?=C3" that mark and the escape after
    // it would look like the end of the word.
    std::size_t end = encoding_end == std::string_view::npos ? encoding_end : value.find("?=", encoding_end + 1);
    // The encoding has to be exactly one character. If that or a delimiter is missing, the rest of
    // the value goes out undecoded and the loop ends.
    if (end == std::string_view::npos || encoding_end != charset_end + 2) {
      out += charset_to_utf8(value.substr(at), "");
      break;
    }
    std::string_view between = value.substr(at, start - at);
    if (!(after_word && trim(between).empty())) out += charset_to_utf8(between, "");
    std::string charset(value.substr(start + 2, charset_end - start - 2));
    charset = charset.substr(0, charset.find('*'));  // a language tag (RFC 2231)
    char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(value[charset_end + 1])));
    std::string_view payload = value.substr(encoding_end + 1, end - encoding_end - 1);
    std::string bytes = encoding == 'B' ? decode_base64(payload) : decode_quoted_printable(payload, true);
    out += charset_to_utf8(bytes, charset);
    after_word = true;
    at = end + 2;
  }
  return out;
}

// body is a view into the text given to split_part(), which must outlive the part; the headers are
// copies. Of several headers with one name, header() gives the first, and an empty text if there
// is none.
struct Part {
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case name, raw value
  std::string_view body;

  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return "";
  }
};

Part split_part(std::string_view text) {
  Part part;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    if (line.empty()) break;
    // A line that starts with a blank continues the header above it. The pieces are joined by one
    // space, so a folded subject becomes a single line.
    if ((line.front() == ' ' || line.front() == '\t') && !part.headers.empty()) {
      part.headers.back().second += " ";
      part.headers.back().second += trim(line);
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    part.headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  // When the last line has no line break, at is one past the end of text, where substr() would
  // throw.
  part.body = at < text.size() ? text.substr(at) : std::string_view();
  return part;
}

// A parameter of a structured header: boundary, charset, name, filename.
std::string parameter(const std::string& header, std::string_view name) {
  // The search runs on a lower-case copy, while the value is cut from header itself, since
  // boundaries and file names must keep their case. Both strings have the same length, so
  // positions in one hold for the other.
  std::string lowered = lower(header);
  std::size_t at = 0;
  while ((at = lowered.find(name, at)) != std::string::npos) {
    // Requiring ";" or white space in front keeps a search for "name" from stopping inside
    // "filename".
    bool starts = at > 0 && (lowered[at - 1] == ';' || std::isspace(static_cast<unsigned char>(lowered[at - 1])));
    std::size_t after = at + name.size();
    if (after < lowered.size() && lowered[after] == '*') ++after;  // RFC 2231 extended form
    if (starts && after < lowered.size() && lowered[after] == '=') {
      std::string value = header.substr(after + 1);
      if (!value.empty() && value.front() == '"') {
        value = value.substr(1, value.find('"', 1) == std::string::npos ? std::string::npos : value.find('"', 1) - 1);
      } else {
        value = std::string(trim(value.substr(0, value.find(';'))));
      }
      // name*=utf-8''Rechnung%20M%C3%A4rz.pdf
      if (std::size_t quote = value.find("''"); lowered[at + name.size()] == '*' && quote != std::string::npos) {
        // In utf-8''Rechnung%20M%C3%A4rz.pdf the quotes are at 5, so the charset is "utf-8". The
        // bytes are converted together after the loop, because %C3 and %A4 form a character only
        // as a pair.
        std::string charset = value.substr(0, quote);
        std::string bytes;
        std::string_view encoded = std::string_view(value).substr(quote + 2);
        for (std::size_t i = 0; i < encoded.size(); ++i) {
          if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 && hex_value(encoded[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
            i += 2;
          } else {
            bytes += encoded[i];
          }
        }
        return charset_to_utf8(bytes, charset);
      }
      return decode_header_value(value);
    }
    at = after;
  }
  return "";
}

std::string media_type(const Part& part) {
  std::string type = lower(trim(part.header("content-type").substr(0, part.header("content-type").find(';'))));
  // MIME makes text/plain the default, so a part without a content type can still supply the body.
  return type.empty() ? "text/plain" : type;
}

std::string decoded_body(const Part& part) {
  std::string encoding = lower(trim(part.header("content-transfer-encoding")));
  if (encoding == "base64") return decode_base64(part.body);
  if (encoding == "quoted-printable") return decode_quoted_printable(part.body, false);
  // 7bit, 8bit, binary and unknown encodings leave the bytes as they are.
  return std::string(part.body);
}

// One Message is handed by reference through the whole walk. An HTML body stays as markup with
// only its transfer encoding undone, until read_email() passes it to append_html_document().
struct Message {
  std::string body;       // UTF-8 text of the first readable body part
  bool body_is_html = false;
  std::vector<std::string> attachments;
  std::size_t parts = 0;
};

// Visits the parts depth first, in the order of the message. Multiparts and enclosed messages
// recurse, attachments leave only their names, and text parts compete for the one body.
void walk_part(const Part& part, int depth, Message& message) {
  // The count runs over the whole message and includes containers, so a wide tree is bounded as
  // well as a deep one.
  if (++message.parts > kMaxParts) return;
  std::string type = media_type(part);
  std::string disposition = lower(part.header("content-disposition"));
  std::string file_name = parameter(part.header("content-disposition"), "filename");
  if (file_name.empty()) file_name = parameter(part.header("content-type"), "name");
  if (type.starts_with("multipart/") && depth < kMaxPartDepth) {
    std::string boundary = parameter(part.header("content-type"), "boundary");
    if (boundary.empty()) return;
    std::string delimiter = "--" + boundary;
    std::size_t at = part.body.find(delimiter);
    // At the top of the loop, at stands on the dashes of a delimiter. A closing one, with "--"
    // behind the boundary, ends the loop.
    while (at != std::string_view::npos) {
      std::size_t start = part.body.find('\n', at);
      if (start == std::string_view::npos || part.body.substr(at + delimiter.size()).starts_with("--")) break;
      // The search begins at the line break that ends the delimiter line. An empty part, with the
      // next delimiter right below, is thus found with next equal to start. Without a further
      // delimiter the part runs to the end of the body.
      std::size_t next = part.body.find("\n" + delimiter, start);
      std::string_view inner = part.body.substr(start + 1, next == std::string_view::npos ? std::string_view::npos : next - start);
      walk_part(split_part(inner), depth + 1, message);
      at = next == std::string_view::npos ? next : next + 1;
    }
    return;
  }
  if (type == "message/rfc822" && depth < kMaxPartDepth) {
    walk_part(split_part(part.body), depth + 1, message);
    return;
  }
  // A name is enough to make a non-text part an attachment, such as an inline image. A named text
  // part without the attachment disposition can still become the body.
  bool attached = disposition.starts_with("attachment") || (!file_name.empty() && !type.starts_with("text/"));
  if (attached) {
    if (!file_name.empty()) message.attachments.push_back(file_name);
    return;
  }
  // The plain text of an alternative wins over its HTML; the first of each kind counts.
  bool is_plain = type == "text/plain";
  bool is_html = type == "text/html";
  // If HTML comes first, later plain text replaces it; if plain text comes first, the HTML is
  // passed over. A part that decodes to nothing leaves the place free for the next one.
  if ((is_plain && (message.body.empty() || message.body_is_html)) || (is_html && message.body.empty())) {
    std::string bytes = decoded_body(part);
    std::string charset = parameter(part.header("content-type"), "charset");
    message.body = is_html ? bytes : charset_to_utf8(bytes, charset);
    message.body_is_html = is_html;
  }
}

}  // namespace

ExtractionResult read_email(SourceFile& file, std::size_t max_chars) {
  std::string data = file.read_prefix(kMaxMessageBytes);
  if (!file.error().empty()) return failure(file.error(), "email");
  // top and the parts found below it are views into data, so data must not change before
  // walk_part() is done.
  Part top = split_part(data);
  // split_part() accepts any bytes, so at least one of these headers must have a value before the
  // file counts as a message.
  if (top.header("from").empty() && top.header("subject").empty() && top.header("date").empty())
    return failure("not an e-mail message", "email");

  ExtractionResult result;
  result.method = "email";
  std::string subject = decode_header_value(top.header("subject"));
  std::string sender = decode_header_value(top.header("from"));
  std::string date = std::string(trim(top.header("date")));
  Message message;
  walk_part(top, 0, message);

  DocumentTextBuilder builder(max_chars);
  for (auto [label, value] : {std::pair<const char*, const std::string*>{"Subject: ", &subject},
                              {"From: ", &sender}, {"Date: ", &date}}) {
    if (value->empty()) continue;
    builder.append(std::string(label) + *value);
    builder.end_line();
  }
  // The names stand one per line for the metadata; the text below lists them with commas instead.
  std::string attachment_lines;
  for (const auto& name : message.attachments) attachment_lines += (attachment_lines.empty() ? "" : "\n") + name;
  if (!attachment_lines.empty()) {
    builder.append("Attachments: ");
    for (std::size_t i = 0; i < message.attachments.size(); ++i) {
      if (i > 0) builder.append(", ");
      builder.append(message.attachments[i]);
    }
    builder.end_line();
  }
  // Nothing is written yet: the empty line appears only if a body follows.
  builder.end_block();
  if (message.body_is_html) append_html_document(message.body, false, builder);
  else builder.append(message.body);
  result.text = builder.finish(result.truncated);
  // A file longer than the 32 MiB read counts as truncated even when all the collected text
  // fitted.
  result.truncated = result.truncated || data.size() < file.size();
  // The limits are in bytes. A longer value is left out of the metadata but still goes into the
  // text.
  if (!subject.empty() && subject.size() <= 1024) result.metadata["title"] = subject;
  if (!sender.empty() && sender.size() <= 1024) result.metadata["author"] = sender;
  if (!date.empty() && date.size() <= 128) result.metadata["date"] = date;
  if (!attachment_lines.empty()) result.metadata["attachments"] = attachment_lines;
  return result;
}

}  // namespace content_extraction
