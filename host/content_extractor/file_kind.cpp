/*
 * Decides a file's kind from its name alone, using one table from suffix to FileKind. A path goes
 * through lower_case_suffix() and its result through kind_for_suffix(); the table holds lower-case
 * suffixes with their dot, so other spellings find nothing. For "Photo.JPG" the steps give ".jpg"
 * and then kImage. kind_name() and supported_suffixes() turn kinds and the table into text for
 * callers.
 */
#include "host/content_extractor/file_kind.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace content_extraction {
namespace {

// The table is built on the first call and never changed afterwards. C++ makes the initialization
// of a local static thread-safe, so concurrent first calls are fine and later reads need no lock.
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
    for (const char* suffix : {".odt", ".ods", ".odp", ".odg", ".ott", ".ots", ".otp"})
      kinds[suffix] = FileKind::kOpenDocument;
    for (const char* suffix : {".zip", ".tar", ".gz", ".tgz", ".bz2", ".tbz", ".tbz2", ".xz", ".txz",
                               ".zst", ".tzst", ".lz", ".lzma", ".7z", ".iso", ".deb", ".udeb", ".rpm",
                               ".apk", ".jar", ".war", ".whl", ".cpio", ".cab", ".rar", ".xpi", ".crx"})
      kinds[suffix] = FileKind::kArchive;
    for (const char* suffix : {".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2", ".pfb", ".pcf"})
      kinds[suffix] = FileKind::kFont;
    for (const char* suffix : {".mp3", ".flac", ".ogg", ".oga", ".opus", ".m4a", ".aac", ".wav", ".aif",
                               ".aiff", ".wma", ".ape", ".wv", ".mpc", ".spx", ".mp4", ".m4v", ".mov",
                               ".mkv", ".webm", ".avi", ".wmv", ".asf", ".3gp"})
      kinds[suffix] = FileKind::kMedia;
    kinds[".epub"] = FileKind::kEpub;
    kinds[".rtf"] = FileKind::kRtf;
    kinds[".ipynb"] = FileKind::kNotebook;
    kinds[".eml"] = FileKind::kEmail;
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
  // A name without a dot, one whose only dot comes first (".bashrc") and one ending in a dot have
  // no suffix. Only the last dot counts, so "backup.tar.gz" gives ".gz", which the table lists as
  // an archive.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  std::string suffix = name.substr(dot);
  // The lambda takes unsigned char because std::tolower() is undefined for negative values, which
  // bytes above 0x7F can have as plain char.
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix;
}

FileKind kind_for_suffix(const std::string& lower_suffix) {
  // An empty suffix is not in the table, so files without one come out as kUnsupported here.
  auto found = suffix_table().find(lower_suffix);
  return found == suffix_table().end() ? FileKind::kUnsupported : found->second;
}

const char* kind_name(FileKind kind) {
  // There is no default label, so compilers that check switches over enums can point out a kind
  // added without a name. The results are string literals, which callers need not free.
  switch (kind) {
    case FileKind::kPlainText: return "text";
    case FileKind::kHtml: return "html";
    case FileKind::kPdf: return "pdf";
    case FileKind::kImage: return "image";
    case FileKind::kDocx: return "docx";
    case FileKind::kXlsx: return "xlsx";
    case FileKind::kPptx: return "pptx";
    case FileKind::kOpenDocument: return "opendocument";
    case FileKind::kEpub: return "epub";
    case FileKind::kRtf: return "rtf";
    case FileKind::kNotebook: return "notebook";
    case FileKind::kEmail: return "email";
    case FileKind::kArchive: return "archive";
    case FileKind::kFont: return "font";
    case FileKind::kMedia: return "media";
    case FileKind::kUnsupported: break;
  }
  return "unknown";
}

std::vector<std::string> supported_suffixes() {
  // Starts with the suffixes of kSniffedSuffixes, which are listed apart from the table. The map
  // is already in order, but the combined list is not, hence the sort. Nothing removes duplicates,
  // so a suffix in both places would appear twice.
  std::vector<std::string> suffixes(std::begin(kSniffedSuffixes), std::end(kSniffedSuffixes));
  for (const auto& [suffix, kind] : suffix_table()) suffixes.push_back(suffix);
  std::sort(suffixes.begin(), suffixes.end());
  return suffixes;
}

}  // namespace content_extraction
