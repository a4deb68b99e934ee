/*
 * Asks libmagic for the MIME type of a file's first bytes, and maps MIME types to FileKind values.
 * ContentSniffer opens one handle in its constructor and shares it among mime_type() calls under a
 * mutex; if opening or loading fails, the handle stays null and mime_type() answers with an empty
 * text. kind_for_mime_type() keeps no state and needs no sniffer; an empty text comes out of it as
 * kUnsupported.
 */
#include "host/content_extractor/content_sniffer.h"

#include <magic.h>

#include <array>
#include <utility>

namespace content_extraction {

FileKind kind_for_mime_type(std::string_view mime_type) {
  // The size must equal the number of rows. A row too many does not compile, but a row too few
  // leaves an entry with an empty name, which would match the empty text that mime_type() returns
  // for unknown content.
  static constexpr std::array<std::pair<std::string_view, FileKind>, 38> kKinds = {{
      {"application/pdf", FileKind::kPdf},
      {"text/html", FileKind::kHtml},
      {"application/xhtml+xml", FileKind::kHtml},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", FileKind::kDocx},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", FileKind::kXlsx},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", FileKind::kPptx},
      {"image/png", FileKind::kImage},
      {"image/jpeg", FileKind::kImage},
      {"image/gif", FileKind::kImage},
      {"image/bmp", FileKind::kImage},
      {"image/x-ms-bmp", FileKind::kImage},
      {"image/tiff", FileKind::kImage},
      {"image/webp", FileKind::kImage},
      {"application/epub+zip", FileKind::kEpub},
      {"text/rtf", FileKind::kRtf},
      {"application/rtf", FileKind::kRtf},
      {"message/rfc822", FileKind::kEmail},
      {"application/gzip", FileKind::kArchive},
      {"application/x-gzip", FileKind::kArchive},
      {"application/x-bzip2", FileKind::kArchive},
      {"application/x-xz", FileKind::kArchive},
      {"application/zstd", FileKind::kArchive},
      {"application/x-tar", FileKind::kArchive},
      {"application/x-7z-compressed", FileKind::kArchive},
      {"application/x-iso9660-image", FileKind::kArchive},
      {"application/vnd.debian.binary-package", FileKind::kArchive},
      {"application/x-rpm", FileKind::kArchive},
      {"application/x-rar", FileKind::kArchive},
      {"application/vnd.rar", FileKind::kArchive},
      {"application/java-archive", FileKind::kArchive},
      {"application/vnd.android.package-archive", FileKind::kArchive},
      {"font/ttf", FileKind::kFont},
      {"font/otf", FileKind::kFont},
      {"font/sfnt", FileKind::kFont},
      {"font/woff", FileKind::kFont},
      {"font/woff2", FileKind::kFont},
      {"application/font-sfnt", FileKind::kFont},
      {"application/vnd.ms-opentype", FileKind::kFont},
  }};
  // Exact names go before the prefixes, or "text/html" and "text/rtf" would be caught by "text/"
  // below. The whole string is compared, so "text/html; charset=utf-8" would miss its row and end
  // as kPlainText.
  for (const auto& [name, kind] : kKinds) {
    if (mime_type == name) return kind;
  }
  if (mime_type.starts_with("application/vnd.oasis.opendocument.")) return FileKind::kOpenDocument;
  if (mime_type.starts_with("audio/") || mime_type.starts_with("video/")) return FileKind::kMedia;
  // Source code, scripts, makefiles, CSV and the like are all text/*; JSON and XML are
  // application/* but plain text to a reader.
  if (mime_type.starts_with("text/") || mime_type == "application/json" || mime_type == "application/xml")
    return FileKind::kPlainText;
  return FileKind::kUnsupported;
}

ContentSniffer::ContentSniffer() {
  // No decompression and no looking into archives: the start of the file decides.
  magic_t magic = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_TAR |
                             MAGIC_NO_CHECK_ELF | MAGIC_ERROR);
  // A null path makes magic_load() take libmagic's default database. The handle is closed here on
  // failure, since the destructor sees only magic_, which stays null.
  if (magic != nullptr && magic_load(magic, nullptr) != 0) {
    magic_close(magic);
    magic = nullptr;
  }
  magic_ = magic;
}

ContentSniffer::~ContentSniffer() {
  if (magic_ != nullptr) magic_close(magic_);
}

std::string ContentSniffer::mime_type(std::string_view start) {
  if (magic_ == nullptr || start.empty()) return "";
  std::lock_guard lock(mutex_);
  const char* type = magic_buffer(magic_, start.data(), start.size());
  // The text belongs to the libmagic handle and is overwritten by a later call, so it is copied
  // while the lock is still held.
  return type != nullptr ? std::string(type) : std::string();
}

}  // namespace content_extraction
