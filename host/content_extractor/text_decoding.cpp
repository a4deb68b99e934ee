#include "host/content_extractor/text_decoding.h"

#include "lib/common/utf8_text.h"

#include <iconv.h>
#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>

namespace content_extraction {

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
      // Converters that compose characters (CP1255, CP1258) hold the last one back until
      // told that no combining mark follows.
      if (iconv(converter, nullptr, nullptr, &out_ptr, &out_left) == static_cast<std::size_t>(-1) &&
          errno == E2BIG) {
        out.resize(out.size() + 64);
        continue;
      }
      produced = out.size() - out_left;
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

namespace {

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

// Windows-1252 is what "Latin-1" text nearly always is (curly quotes, the euro sign in
// 0x80-0x9F); the five bytes it leaves undefined make the text plain ISO-8859-1.
DecodedText decode_western(std::string_view bytes) {
  if (auto converted = convert_to_utf8(bytes, "CP1252", false)) return {std::move(*converted), "cp1252", ""};
  return {latin1_to_utf8(bytes), "latin-1", ""};
}

// ICU scores each candidate 0-100. A text of a sentence or more gives the right one 30 or
// more and a lead over the rest; a few words score alike for several unrelated encodings
// (a short Big5 or Shift_JIS name reads as plausible Latin-1), so a guess without both
// is not trusted.
constexpr int32_t kMinDetectorConfidence = 30;
constexpr int32_t kMinDetectorLead = 10;
// The detector's statistics settle long before this many bytes.
constexpr std::size_t kDetectorSampleBytes = 64 * 1024;

struct DetectorDeleter {
  void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

// The converter name we decode a detected charset with: the Windows and HKSCS supersets
// of the East Asian standards, since real files use their extra characters.
struct CharsetDecoder {
  const char* detected;
  const char* converter;
  const char* label;
};
constexpr CharsetDecoder kDecoders[] = {
    {"Shift_JIS", "CP932", "shift_jis"},     {"EUC-JP", "EUC-JP", "euc-jp"},
    {"ISO-2022-JP", "ISO-2022-JP", "iso-2022-jp"}, {"GB18030", "GB18030", "gb18030"},
    {"Big5", "BIG5-HKSCS", "big5"},          {"EUC-KR", "CP949", "euc-kr"},
    {"ISO-2022-KR", "ISO-2022-KR", "iso-2022-kr"}, {"ISO-2022-CN", "ISO-2022-CN", "iso-2022-cn"},
    {"windows-1251", "CP1251", "cp1251"},    {"KOI8-R", "KOI8-R", "koi8-r"},
    {"ISO-8859-5", "ISO-8859-5", "iso-8859-5"}, {"windows-1250", "CP1250", "cp1250"},
    {"ISO-8859-2", "ISO-8859-2", "iso-8859-2"}, {"windows-1253", "CP1253", "cp1253"},
    {"ISO-8859-7", "ISO-8859-7", "iso-8859-7"}, {"windows-1254", "CP1254", "cp1254"},
    {"ISO-8859-9", "ISO-8859-9", "iso-8859-9"}, {"windows-1255", "CP1255", "cp1255"},
    {"ISO-8859-8", "ISO-8859-8", "iso-8859-8"}, {"windows-1256", "CP1256", "cp1256"},
    {"ISO-8859-6", "ISO-8859-6", "iso-8859-6"},
};

const CharsetDecoder* decoder_for(const char* detected) {
  for (const CharsetDecoder& decoder : kDecoders) {
    if (std::string_view(decoder.detected) == detected) return &decoder;
  }
  return nullptr;
}

// Asks ICU's charset detector and decodes with its best candidate when that one is sure.
// Western text (ISO-8859-1, windows-1252) is decoded as windows-1252.
std::optional<DecodedText> decode_as_detected(std::string_view bytes, bool more_follows) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, DetectorDeleter> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return std::nullopt;
  std::string_view sample = bytes.substr(0, kDetectorSampleBytes);
  ucsdet_setText(detector.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status) || count == 0) return std::nullopt;
  const char* name = ucsdet_getName(matches[0], &status);
  int32_t confidence = ucsdet_getConfidence(matches[0], &status);
  int32_t runner_up = count > 1 ? ucsdet_getConfidence(matches[1], &status) : 0;
  if (U_FAILURE(status) || name == nullptr || confidence < kMinDetectorConfidence ||
      confidence - runner_up < kMinDetectorLead) {
    return std::nullopt;
  }
  std::string_view detected(name);
  if (detected == "ISO-8859-1" || detected == "windows-1252") return decode_western(bytes);
  const CharsetDecoder* decoder = decoder_for(name);
  if (decoder == nullptr) return std::nullopt;
  auto converted = convert_to_utf8(bytes, decoder->converter, more_follows);
  if (!converted) return std::nullopt;
  return DecodedText{std::move(*converted), decoder->label, ""};
}

struct UchardetDeleter {
  void operator()(uchardet* detector) const { uchardet_delete(detector); }
};

// What we decode a name of uchardet's with: the Windows and HKSCS supersets of the East
// Asian standards (real files use their extra characters), and iconv's names for the few
// that it spells otherwise. Every other name uchardet gives is one iconv knows.
struct UchardetName {
  const char* detected;
  const char* converter;
};
constexpr UchardetName kUchardetConverters[] = {
    {"SHIFT_JIS", "CP932"},  {"BIG5", "BIG5-HKSCS"}, {"EUC-KR", "CP949"}, {"UHC", "CP949"},
    {"ISO-8859-8-I", "ISO-8859-8"}, {"MAC-CYRILLIC", "MAC-CYRILLIC"}, {"GB2312", "GB18030"},
    {"GBK", "GB18030"},
    // KOI8-U is KOI8-R with the Ukrainian and Belarusian letters in place of eight box
    // drawing characters; uchardet names both KOI8-R.
    {"KOI8-R", "KOI8-U"},
};

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// uchardet gives no confidence, and on a word or two its guess is noise (two Chinese
// characters read as Windows-1252, "café" as Latin-2): below this many bytes outside
// ASCII it is not asked.
constexpr std::size_t kMinUchardetHighBytes = 24;

std::size_t count_high_bytes(std::string_view sample) {
  std::size_t count = 0;
  for (char c : sample) count += static_cast<unsigned char>(c) >= 0x80;
  return count;
}

// uchardet's statistical guess, decoded with iconv. ASCII and UTF-8 never reach here
// (the caller has ruled them out), so those guesses and an empty one mean "unsure".
std::optional<DecodedText> decode_as_uchardet_guesses(std::string_view bytes, bool more_follows) {
  std::string_view sample = bytes.substr(0, kDetectorSampleBytes);
  bool seven_bit = count_high_bytes(sample) == 0;  // ISO-2022, told apart by its escapes
  if (!seven_bit && count_high_bytes(sample) < kMinUchardetHighBytes) return std::nullopt;
  std::unique_ptr<uchardet, UchardetDeleter> detector(uchardet_new());
  if (!detector) return std::nullopt;
  if (uchardet_handle_data(detector.get(), sample.data(), sample.size()) != 0) return std::nullopt;
  uchardet_data_end(detector.get());
  const char* charset = uchardet_get_charset(detector.get());
  std::string name = charset != nullptr ? lower_case(charset) : "";
  if (name.empty() || name == "ascii" || name == "utf-8") return std::nullopt;
  if (name == "iso-8859-1" || name == "windows-1252") return decode_western(bytes);
  std::string converter = charset;
  for (const UchardetName& known : kUchardetConverters) {
    if (lower_case(known.detected) == name) converter = known.converter;
  }
  auto converted = convert_to_utf8(bytes, converter.c_str(), more_follows);
  if (!converted) return std::nullopt;
  // Labels follow the names callers already know ("shift_jis", "cp1251", "gb18030").
  std::string label = name.starts_with("windows-") ? "cp" + name.substr(8) : name;
  if (label == "uhc") label = "euc-kr";
  if (label == "gb2312" || label == "gbk") label = "gb18030";
  return DecodedText{std::move(*converted), label, ""};
}

// The escapes that switch ISO-2022-JP, -KR and -CN text to its double-byte sets.
bool looks_like_iso_2022(std::string_view sample) {
  for (std::string_view escape : {"\x1B$B", "\x1B$@", "\x1B$)C", "\x1B$)A", "\x1B$A"}) {
    if (sample.find(escape) != std::string_view::npos) return true;
  }
  return false;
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

  // ISO-2022 text is 7-bit, so it passes for UTF-8: its escape sequences give it away.
  if (looks_like_iso_2022(bytes.substr(0, kSniffBytes))) {
    if (auto detected = decode_as_uchardet_guesses(bytes, more_follows)) return std::move(*detected);
  }
  std::size_t valid = utf8::valid_utf8_prefix(bytes);
  if (valid == bytes.size() || (more_follows && utf8::is_truncated_utf8_sequence(bytes.substr(valid)))) {
    return {std::string(bytes.substr(0, valid)), "utf-8", ""};
  }
  // uchardet reads more code pages than ICU (ISO-8859-8-I, IBM866, Mac Cyrillic, TIS-620,
  // Baltic and Vietnamese) and is sure of Cyrillic text that ICU scores too low; ICU
  // still answers for text uchardet cannot place.
  if (auto detected = decode_as_uchardet_guesses(bytes, more_follows)) return std::move(*detected);
  if (auto detected = decode_as_detected(bytes, more_follows)) return std::move(*detected);
  // Too little text for the detector to be sure (a line or two): Chinese is the most
  // common legacy encoding among our users and GB18030 rejects most other text, so it
  // is tried first, and single-byte Western text is the last resort.
  if (auto converted = convert_to_utf8(bytes, "GB18030", more_follows)) {
    return {std::move(*converted), "gb18030", ""};
  }
  return decode_western(bytes);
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
