#include "host/content_extractor/text_decoding.h"

#include "lib/common/utf8_text.h"

#include <iconv.h>

#include <cerrno>
#include <optional>


namespace content_extraction {
namespace {

// Converts with iconv; nullopt when the bytes are not valid in from_encoding. An
// incomplete character at the very end is accepted only when the file goes on.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* from_encoding,
                                           bool more_follows) {
  iconv_t converter = iconv_open("UTF-8", from_encoding);
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(bytes.size() * 2 + 16, '\0');
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t produced = 0;
  std::optional<std::string> result;
  while (true) {
    char* out_ptr = out.data() + produced;
    std::size_t out_left = out.size() - produced;
    std::size_t rc = iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left);
    produced = out.size() - out_left;
    if (rc != static_cast<std::size_t>(-1)) {
      out.resize(produced);
      result = std::move(out);
      break;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (errno == EINVAL && more_follows) {
      out.resize(produced);
      result = std::move(out);
    }
    break;  // EILSEQ, or an incomplete character at the real end of the file
  }
  iconv_close(converter);
  return result;
}

// UTF-16 without a byte order mark shows as NUL bytes in every other position.
const char* guess_utf16_without_mark(std::string_view sample) {
  std::size_t pairs = sample.size() / 2;
  if (pairs < 4) return nullptr;
  std::size_t even_nuls = 0, odd_nuls = 0;
  for (std::size_t i = 0; i + 1 < sample.size(); i += 2) {
    even_nuls += sample[i] == '\0';
    odd_nuls += sample[i + 1] == '\0';
  }
  if (odd_nuls * 10 >= pairs * 4 && even_nuls * 20 < pairs) return "UTF-16LE";
  if (even_nuls * 10 >= pairs * 4 && odd_nuls * 20 < pairs) return "UTF-16BE";
  return nullptr;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) utf8::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

DecodedText from_utf16(std::string_view bytes, const char* encoding, const char* label,
                       bool more_follows) {
  auto converted = convert_to_utf8(bytes, encoding, more_follows);
  if (!converted) return {"", "", "text is not valid UTF-16"};
  return {std::move(*converted), label, ""};
}

}  // namespace

bool looks_binary(std::string_view sample) {
  std::size_t controls = 0;
  for (char c : sample) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return true;
    bool allowed = byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' ||
                   byte == '\v' || byte == 0x1B;
    if (byte < 0x20 && !allowed) ++controls;
  }
  return controls * 10 > sample.size();
}

DecodedText decode_text_bytes(std::string_view bytes, bool more_follows) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE"))
    return from_utf16(bytes.substr(2), "UTF-16LE", "utf-16le", more_follows);
  else if (bytes.starts_with("\xFE\xFF"))
    return from_utf16(bytes.substr(2), "UTF-16BE", "utf-16be", more_follows);
  else if (const char* encoding = guess_utf16_without_mark(bytes.substr(0, kSniffBytes))) {
    DecodedText decoded = from_utf16(bytes, encoding, encoding[6] == 'L' ? "utf-16le" : "utf-16be",
                                     more_follows);
    if (decoded.error.empty()) return decoded;
  }

  if (looks_binary(bytes.substr(0, kSniffBytes))) return {"", "", "file holds binary data"};

  std::size_t valid = utf8::valid_utf8_prefix(bytes);
  if (valid == bytes.size() || (more_follows && utf8::is_truncated_utf8_sequence(bytes.substr(valid)))) {
    return {std::string(bytes.substr(0, valid)), "utf-8", ""};
  }
  if (auto converted = convert_to_utf8(bytes, "GB18030", more_follows)) {
    return {std::move(*converted), "gb18030", ""};
  }
  return {latin1_to_utf8(bytes), "latin-1", ""};
}

std::string normalise_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

}  // namespace content_extraction
