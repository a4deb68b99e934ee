#pragma once
// Which reader handles a file, decided by its suffix.
#include <filesystem>
#include <string>
#include <vector>

namespace content_extraction {

enum class FileKind { kPlainText, kHtml, kPdf, kImage, kDocx, kXlsx, kPptx, kUnsupported };

// The suffix of the file name with its dot, in lower case; empty when there is none
// (a name that starts or ends with its only dot has none either).
std::string lower_case_suffix(const std::filesystem::path& path);

FileKind kind_for_suffix(const std::string& lower_suffix);

// Every suffix with a reader, sorted.
std::vector<std::string> supported_suffixes();

}  // namespace content_extraction
