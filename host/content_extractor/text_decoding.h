#pragma once
// Turning the bytes of a text file into UTF-8: byte order marks, UTF-8, UTF-16 without
// a mark, then the legacy encoding ICU's charset detector names (Shift_JIS, Big5, EUC-KR,
// GB18030, Cyrillic and Western code pages, ...); when it is unsure, GB18030 (a superset
// of GBK and GB2312) and Windows-1252/Latin-1 as the last resort. Files that look like
// binary data are refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace content_extraction {

// How much of the start of a file the encoding and binary-data guesses look at.
inline constexpr std::size_t kSniffBytes = 8192;

struct DecodedText {
  std::string utf8;
  std::string encoding;  // "utf-8", "utf-16le", "shift_jis", "cp1252", "latin-1", ...; empty on error
  std::string error;     // set for binary data
};

// bytes is the start of the file; more_follows tells that the file goes on, so that a
// character cut at the end of bytes is dropped instead of spoiling the guess.
DecodedText decode_text_bytes(std::string_view bytes, bool more_follows);

// bytes in from_encoding (an iconv name) as UTF-8; nullopt when they are not valid in it or
// iconv does not know it. An incomplete character at the very end is accepted only when
// more_follows.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const char* from_encoding, bool more_follows);

// NUL bytes or many control characters in the sample of single-byte-encoded text.
bool looks_binary(std::string_view sample);

// "\r\n" and lone "\r" become "\n".
std::string normalise_line_breaks(std::string_view text);

}  // namespace content_extraction
