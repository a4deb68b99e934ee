#pragma once
// Which reader handles a file, decided by its suffix; files whose suffix names no kind
// are judged by their content instead (content_sniffer.h).
#include <filesystem>
#include <string>
#include <vector>

namespace content_extraction {

enum class FileKind {
  kPlainText, kHtml, kPdf, kImage, kDocx, kXlsx, kPptx,
  kOpenDocument,  // odt, ods, odp, odg
  kEpub, kRtf, kNotebook, kEmail,
  kArchive,  // zip, tar and its compressed forms, 7z, iso, deb, rpm, apk, ...
  kFont, kMedia,  // audio and video
  kUnsupported
};

// A short lower-case name of the kind ("pdf", "image", "archive"), for messages.
const char* kind_name(FileKind kind);

// The suffix of the file name with its dot, in lower case; empty when there is none
// (a name that starts or ends with its only dot has none either).
std::string lower_case_suffix(const std::filesystem::path& path);

FileKind kind_for_suffix(const std::string& lower_suffix);

// Suffixes that say nothing of the content: no suffix at all (README, LICENSE, Makefile)
// and the generic ones that downloads and backups get. Files with them are offered to
// the extractor, which reads them when their content is of a kind it knows.
inline constexpr const char* kSniffedSuffixes[] = {"",     ".bak", ".bin", ".dat",
                                                   ".data", ".download", ".old", ".orig", ".out"};

// Every suffix the extractor takes (with a reader, or sniffed), sorted.
std::vector<std::string> supported_suffixes();

}  // namespace content_extraction
