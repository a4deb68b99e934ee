#include "host/content_extractor/file_kind.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace content_extraction {
namespace {

const std::map<std::string, FileKind>& suffix_table() {
  static const std::map<std::string, FileKind> table = [] {
    std::map<std::string, FileKind> kinds;
    for (const char* suffix :
         {".txt", ".text", ".md", ".markdown", ".rst", ".log", ".csv", ".tsv", ".json", ".jsonl",
          ".xml", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".conf", ".properties", ".tex",
          ".srt", ".py", ".pyw", ".js", ".mjs", ".ts", ".jsx", ".tsx", ".vue", ".css", ".scss",
          ".less", ".c", ".h", ".cc", ".cpp", ".cxx", ".hpp", ".hh", ".cs", ".java", ".kt",
          ".kts", ".go", ".rs", ".rb", ".php", ".swift", ".m", ".mm", ".scala", ".lua", ".pl",
          ".r", ".sql", ".sh", ".bash", ".zsh", ".bat", ".cmd", ".ps1", ".cmake", ".gradle"})
      kinds[suffix] = FileKind::kPlainText;
    for (const char* suffix : {".html", ".htm", ".xhtml"}) kinds[suffix] = FileKind::kHtml;
    for (const char* suffix : {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tif", ".tiff", ".webp"})
      kinds[suffix] = FileKind::kImage;
    kinds[".pdf"] = FileKind::kPdf;
    kinds[".docx"] = FileKind::kDocx;
    kinds[".xlsx"] = FileKind::kXlsx;
    kinds[".pptx"] = FileKind::kPptx;
    return kinds;
  }();
  return table;
}

}  // namespace

std::string lower_case_suffix(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  std::string suffix = name.substr(dot);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix;
}

FileKind kind_for_suffix(const std::string& lower_suffix) {
  auto found = suffix_table().find(lower_suffix);
  return found == suffix_table().end() ? FileKind::kUnsupported : found->second;
}

std::vector<std::string> supported_suffixes() {
  std::vector<std::string> suffixes(std::begin(kSniffedSuffixes), std::end(kSniffedSuffixes));
  for (const auto& [suffix, kind] : suffix_table()) suffixes.push_back(suffix);
  std::sort(suffixes.begin(), suffixes.end());
  return suffixes;
}

}  // namespace content_extraction
