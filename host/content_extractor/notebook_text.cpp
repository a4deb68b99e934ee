// Jupyter notebooks: the sources of their cells, markdown and code, in order, each cell a
// block of its own. Outputs (pictures, tables, logs) are left out: they repeat what the
// code computes and are mostly base64 data. The notebook's title comes from its metadata
// or, failing that, its first markdown heading.
#include <nlohmann/json.hpp>

#include <string>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"

namespace content_extraction {
namespace {

// Outputs make most of a large notebook; the cells' sources stay far below this.
constexpr std::uint64_t kMaxNotebookBytes = 64ull << 20;

// A cell's source is one text or a list of lines.
std::string source_text(const nlohmann::json& source) {
  if (source.is_string()) return source.get<std::string>();
  std::string text;
  if (source.is_array()) {
    for (const auto& line : source)
      if (line.is_string()) text += line.get<std::string>();
  }
  return text;
}

std::string first_heading(const std::string& markdown) {
  std::size_t at = 0;
  while (at < markdown.size()) {
    std::size_t end = markdown.find('\n', at);
    if (end == std::string::npos) end = markdown.size();
    std::string line = markdown.substr(at, end - at);
    if (line.starts_with("#")) {
      std::size_t start = line.find_first_not_of("# ");
      return start == std::string::npos ? "" : line.substr(start);
    }
    at = end + 1;
  }
  return "";
}

}  // namespace

ExtractionResult read_notebook(SourceFile& file, std::size_t max_chars) {
  if (file.size() > kMaxNotebookBytes) return failure("notebook too large to read", "notebook");
  std::string data = file.read_prefix(kMaxNotebookBytes);
  if (!file.error().empty()) return failure(file.error(), "notebook");
  nlohmann::json notebook = nlohmann::json::parse(data, nullptr, false);
  if (notebook.is_discarded() || !notebook.is_object() || !notebook.contains("cells") || !notebook["cells"].is_array())
    return failure("not a readable notebook", "notebook");

  ExtractionResult result;
  result.method = "notebook";
  const auto& metadata = notebook.value("metadata", nlohmann::json::object());
  if (metadata.is_object() && metadata.contains("title") && metadata["title"].is_string())
    result.metadata["title"] = metadata["title"].get<std::string>();
  DocumentTextBuilder builder(max_chars);
  for (const auto& cell : notebook["cells"]) {
    if (builder.full()) break;
    if (!cell.is_object() || !cell.contains("source")) continue;
    std::string text = source_text(cell["source"]);
    if (text.empty()) continue;
    if (!result.metadata.contains("title") && cell.value("cell_type", "") == "markdown") {
      if (std::string heading = first_heading(text); !heading.empty()) result.metadata["title"] = heading;
    }
    builder.end_block();
    builder.append(text);
  }
  result.text = builder.finish(result.truncated);
  if (result.text.empty()) result.error = "notebook holds no text";
  return result;
}

}  // namespace content_extraction
