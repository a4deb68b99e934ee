// Office Open XML documents (docx, xlsx, pptx), OpenDocument (odt, ods, odp, odg) and
// EPUB books: zip archives of XML parts.
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/html_text.h"
#include "host/content_extractor/readers.h"

namespace content_extraction {
namespace {

// A zip bomb cannot make us inflate more than this per part and per document. A parsed
// part takes several times its size in memory, and a 500-page book's text is a few MB.
constexpr zip_uint64_t kMaxPartBytes = 16ull << 20;
// Compared with the bytes inflated so far before a part is begun, not while it is read, so a
// document may pass it by about one part: at 63 MB another part of 16 MB is still read, and the
// next one is refused.
constexpr zip_uint64_t kMaxPackageBytes = 64ull << 20;

// zip_discard closes the archive without writing anything back, which suits one opened read-only.
// unique_ptr does not call it for a null pointer.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

// Read access to the parts of a zip archive held in memory. libzip reads straight from the
// caller's string, so that string must outlive the Package. Callers check is_open() first, since
// the other methods pass the archive on unchecked. Those are const but still move libzip's state
// and the inflated_ count, so two threads must not share one Package.
class Package {
 public:
  explicit Package(const std::string& data) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (source != nullptr) {
      // A successful open hands the source to the archive, which frees it when closed. After a
      // failed open it still belongs to us, hence the zip_source_free below; calling that after a
      // success would free it twice.
      archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
      if (!archive_) zip_source_free(source);
    }
    zip_error_fini(&error);
  }

  bool is_open() const { return archive_ != nullptr; }

  // Inflates one part, cut at kMaxPartBytes. nullopt stands for an absent part, one that cannot be
  // opened, and a spent document budget alike; an empty part gives an empty string instead.
  std::optional<std::string> read_part(const std::string& name) const {
    if (inflated_ >= kMaxPackageBytes) return std::nullopt;
    zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive_.get(), static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return std::nullopt;
    std::string content;
    // The declared size is the archive's own claim and may be false, so it guides no more than
    // this capped reservation; the loop below goes by the bytes that really arrive.
    content.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(declared_size(index), kMaxPartBytes + 1)));
    char buffer[65536];
    // Goes on until the limit is passed, so the content may exceed it by up to one buffer before
    // the resize below cuts it to 16 MB. A read error ends the loop just as the end of the part
    // does, and the bytes before it are kept.
    while (content.size() <= kMaxPartBytes) {
      zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
      if (got <= 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    // Added before the cut, and again whenever the same part is read, so the budget measures the
    // inflating done and not the text kept.
    inflated_ += content.size();
    if (content.size() > kMaxPartBytes) content.resize(kMaxPartBytes);
    return content;
  }

  // Parses a part into a tree that stands on its own: load_buffer works on a copy, so the nodes
  // stay valid once content is gone. parse_ws_pcdata_single keeps white space that is the sole
  // content of an element. By default pugixml drops it, and a w:t holding one blank between two
  // runs would vanish and join their words.
  std::optional<pugi::xml_document> read_xml(const std::string& name) const {
    auto content = read_part(name);
    if (!content) return std::nullopt;
    std::optional<pugi::xml_document> document(std::in_place);
    // pugixml expands no external entities, so a hostile document cannot reach files.
    pugi::xml_parse_result parsed =
        document->load_buffer(content->data(), content->size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    // A part cut at the limit ends mid-element; what was parsed before the cut is kept.
    if (!parsed && content->size() < kMaxPartBytes) return std::nullopt;
    return document;
  }

  // 0 means unknown as well as empty. The size serves for a reservation alone, so a wrong one
  // costs speed or memory but no text.
  zip_uint64_t declared_size(zip_int64_t index) const {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE))
      return 0;
    return info.size;
  }

  // Names come in archive order, which the writing program chooses; parts_in_folder therefore
  // sorts what it takes from here.
  std::vector<std::string> part_names() const {
    std::vector<std::string> names;
    zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), 0);
      if (name != nullptr) names.emplace_back(name);
    }
    return names;
  }

 private:
  std::unique_ptr<zip_t, ZipCloser> archive_;
  mutable zip_uint64_t inflated_ = 0;
};

// Element names without their namespace prefix: "w:t" -> "t".
std::string_view local_name(const pugi::xml_node& node) {
  // The result points into the tree's own memory and must not outlive the document.
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The relationship id of an element, whatever prefix the document gave its namespace.
std::string relationship_id(const pugi::xml_node& node) {
  // The colon keeps an element's plain id apart from its relationship: a slide entry with id="256"
  // and r:id="rId2" gives "rId2". Without such an attribute the result is empty.
  for (pugi::xml_attribute attribute : node.attributes()) {
    std::string_view name = attribute.name();
    if (name.size() > 3 && name.ends_with(":id")) return attribute.value();
  }
  return "";
}

// Resolves a relationship target against the folder of the part that refers to it.
std::string resolve_target(const std::string& source_folder, const std::string& target) {
  // A leading slash means the root of the package, so the folder is left out. With the folder
  // "xl/", both "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" become
  // "xl/worksheets/sheet1.xml", the form in which zip entries are named.
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : source_folder + target;
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the root has nothing to remove and is ignored, so "ppt/" with "../../a.xml"
      // gives "a.xml".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& segment : segments) resolved += (resolved.empty() ? "" : "/") + segment;
  return resolved;
}

// Relationship id -> part name, from the .rels part that belongs to part_name.
std::map<std::string, std::string> read_relationships(const Package& package, const std::string& part_name) {
  // For "xl/workbook.xml" the folder is "xl/" and the file "workbook.xml", so the relationships
  // are read from "xl/_rels/workbook.xml.rels". For a part at the root the folder is empty.
  std::size_t slash = part_name.rfind('/');
  std::string folder = slash == std::string::npos ? "" : part_name.substr(0, slash + 1);
  std::string file = part_name.substr(folder.size());
  std::map<std::string, std::string> targets;
  auto rels = package.read_xml(folder + "_rels/" + file + ".rels");
  // An absent or damaged .rels part gives an empty map, not a failure; the workbook and
  // presentation readers then find no listed parts and fall back to scanning the folder.
  if (!rels) return targets;
  for (pugi::xml_node relation : rels->document_element().children()) {
    if (local_name(relation) != "Relationship") continue;
    targets[relation.attribute("Id").value()] = resolve_target(folder, relation.attribute("Target").value());
  }
  return targets;
}

// The number in names such as "slide12.xml", for ordering parts when no list exists.
long trailing_number(const std::string& name) {
  // The name must contain a dot, which parts_in_folder ensures by taking names that end in ".xml".
  // In "slide12.xml" the dot is at 7 and the digits start at 5, giving 12; a name without digits
  // before the dot gives 0.
  std::size_t end = name.rfind('.');
  std::size_t start = end;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
  return start == end ? 0 : std::stol(name.substr(start, end - start));
}

// Parts directly in the folder, not in its subfolders. prefix must end with a slash, as the search
// for a further slash starts right behind it.
std::vector<std::string> parts_in_folder(const Package& package, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& name : package.part_names()) {
    if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.ends_with(".xml") &&
        name.find('/', prefix.size()) == std::string::npos)
      names.push_back(name);
  }
  // Compared as numbers, "slide2.xml" comes before "slide10.xml"; compared as text it would come
  // after.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return trailing_number(a) < trailing_number(b);
  });
  return names;
}

// Walks text-bearing XML (WordprocessingML or DrawingML) in document order: text runs,
// tabs and breaks, with each paragraph on a line of its own.
class RunTextWalker : public pugi::xml_tree_walker {
 public:
  explicit RunTextWalker(DocumentTextBuilder& out) : out_(out) {}

  // pugixml calls this for a node before its children and reports no leaving of a node, so the end
  // of a paragraph is noticed at the next node that lies no deeper. That is why closing comes
  // first, before the new node adds its text. Returning false stops the whole traversal.
  bool for_each(pugi::xml_node& node) override {
    if (out_.full()) return false;
    close_paragraphs_deeper_than(depth());
    if (node.type() != pugi::node_element) return true;
    std::string_view name = local_name(node);
    if (name == "t") {
      out_.append(node.text().get());
    } else if (name == "tab") {
      out_.add_cell_gap();
    } else if (name == "br" || name == "cr") {
      out_.end_line();
    } else if (name == "p") {
      open_paragraph_depths_.push_back(depth());
    }
    return true;
  }

  // No further node follows the last paragraph, so it is closed here; -1 lies above the depth of
  // every node.
  bool end(pugi::xml_node&) override {
    close_paragraphs_deeper_than(-1);
    return true;
  }

 private:
  // Closes paragraphs at the given depth as well as deeper ones, since a node at the same depth is
  // a sibling. With paragraphs open at depths 2 and 7 (a text box inside a paragraph), a node at
  // depth 5 closes the inner one, and a node at depth 2 closes both.
  void close_paragraphs_deeper_than(int depth) {
    while (!open_paragraph_depths_.empty() && open_paragraph_depths_.back() >= depth) {
      open_paragraph_depths_.pop_back();
      out_.end_line();
    }
  }

  DocumentTextBuilder& out_;
  std::vector<int> open_paragraph_depths_;
};

// False means that the main part could not be read. A document that was read but holds no text
// returns true, and the caller reports the empty text.
bool read_word(const Package& package, DocumentTextBuilder& out) {
  auto document = package.read_xml("word/document.xml");
  if (!document) return false;
  RunTextWalker walker(out);
  document->traverse(walker);
  return true;
}

// The text of one shared string: its runs, without phonetic guides.
std::string shared_string_text(const pugi::xml_node& item) {
  // Text is taken from direct t children and from the t of r children. Phonetic guides sit in rPh
  // elements, which match neither. The runs "Hel" and "lo" give "Hello", with nothing put between
  // them. A null node gives an empty string.
  std::string text;
  for (pugi::xml_node child : item.children()) {
    std::string_view name = local_name(child);
    if (name == "t") text += child.text().get();
    else if (name == "r") {
      for (pugi::xml_node run_part : child.children())
        if (local_name(run_part) == "t") text += run_part.text().get();
    }
  }
  return text;
}

// The t attribute tells how the stored value is to be read. Without one, or with a type not
// handled here, the value is returned as stored, so a date comes out as its serial number. For a
// formula this is the saved result, as the f element is not looked at.
std::string cell_text(const pugi::xml_node& cell, const std::vector<std::string>& shared) {
  std::string_view type = cell.attribute("t").value();
  if (type == "inlineStr") {
    pugi::xml_node inline_string = cell.find_child([](pugi::xml_node n) { return local_name(n) == "is"; });
    return shared_string_text(inline_string);
  }
  pugi::xml_node value = cell.find_child([](pugi::xml_node n) { return local_name(n) == "v"; });
  std::string raw = value.text().get();
  if (type == "s") {
    char* end = nullptr;
    unsigned long index = std::strtoul(raw.c_str(), &end, 10);
    // The first test turns down a value without digits, the second an index past the table, so a
    // damaged reference gives an empty cell. With three shared strings, "2" gives the last one and
    // "3" nothing.
    return end != raw.c_str() && index < shared.size() ? shared[index] : "";
  }
  if (type == "b") return raw == "1" ? "TRUE" : raw == "0" ? "FALSE" : raw;
  return raw;
}

bool read_workbook(const Package& package, DocumentTextBuilder& out) {
  auto workbook = package.read_xml("xl/workbook.xml");
  if (!workbook) return false;
  // Cells refer to shared strings by position, so the table is filled before any sheet is read,
  // and an empty si still takes its place; leaving it out would shift the strings after it. A
  // workbook without this part may still hold numbers and inline strings.
  std::vector<std::string> shared;
  if (auto strings = package.read_xml("xl/sharedStrings.xml")) {
    for (pugi::xml_node item : strings->document_element().children())
      if (local_name(item) == "si") shared.push_back(shared_string_text(item));
  }

  // Sheets in workbook order, each introduced by its name.
  std::vector<std::pair<std::string, std::string>> sheets;
  // A sheet element carries the name and a relationship id, not the part, so the part is looked up
  // here. Sheets whose id is unknown are left out.
  auto targets = read_relationships(package, "xl/workbook.xml");
  for (pugi::xml_node node : workbook->document_element().children()) {
    if (local_name(node) != "sheets") continue;
    for (pugi::xml_node sheet : node.children()) {
      auto target = targets.find(relationship_id(sheet));
      if (target != targets.end()) sheets.emplace_back(sheet.attribute("name").value(), target->second);
    }
  }
  // With no sheet resolved, the worksheets are taken from the folder in the order of their
  // numbers, and without names.
  if (sheets.empty()) {
    for (const auto& part : parts_in_folder(package, "xl/worksheets/")) sheets.emplace_back("", part);
  }

  for (const auto& [name, part] : sheets) {
    if (out.full()) break;
    auto sheet = package.read_xml(part);
    // One unreadable sheet does not cost the others. Once the document's budget is spent, the
    // remaining sheets end up here too.
    if (!sheet) continue;
    out.end_block();
    out.append(name);
    pugi::xml_node data = sheet->document_element().find_child(
        [](pugi::xml_node n) { return local_name(n) == "sheetData"; });
    for (pugi::xml_node row : data.children()) {
      if (out.full()) break;
      if (local_name(row) != "row") continue;
      out.end_line();
      for (pugi::xml_node cell : row.children()) {
        if (local_name(cell) != "c") continue;
        std::string text = cell_text(cell, shared);
        // Empty cells add no gap, so the text keeps the order of a row's cells but not their
        // columns: A1 and D1 filled come out as neighbours.
        if (text.empty()) continue;
        out.add_cell_gap();
        out.append(text);
      }
    }
  }
  return true;
}

bool read_presentation(const Package& package, DocumentTextBuilder& out) {
  auto presentation = package.read_xml("ppt/presentation.xml");
  if (!presentation) return false;
  // The order comes from sldIdLst, not from the file names: a slide moved to the front may still
  // be called "slide7.xml". The folder scan below, which goes by number, is for when the list
  // leads to no part.
  std::vector<std::string> slides;
  auto targets = read_relationships(package, "ppt/presentation.xml");
  for (pugi::xml_node node : presentation->document_element().children()) {
    if (local_name(node) != "sldIdLst") continue;
    for (pugi::xml_node slide : node.children()) {
      auto target = targets.find(relationship_id(slide));
      if (target != targets.end()) slides.push_back(target->second);
    }
  }
  if (slides.empty()) slides = parts_in_folder(package, "ppt/slides/");

  for (const auto& part : slides) {
    if (out.full()) break;
    auto slide = package.read_xml(part);
    if (!slide) continue;
    out.end_block();
    // A walker for each slide, so that no paragraph depth is carried over from one tree into the
    // next.
    RunTextWalker walker(out);
    slide->traverse(walker);
  }
  return true;
}

// The first element of this local name anywhere below node, and its text.
std::string first_text_named(const pugi::xml_node& node, std::string_view name) {
  // Takes the first match in document order; if that one is empty, later elements of the same name
  // are not tried. A null node or no match gives an empty string.
  pugi::xml_node found = node.find_node([name](pugi::xml_node n) { return local_name(n) == name; });
  std::string text = found.child_value();
  if (text.empty()) text = found.text().get();
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  // Both positions are inclusive, hence the + 1: in "  Moby " the text runs from 2 to 5, which is
  // 4 characters.
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// A value over 1024 bytes is dropped whole, not cut, so the key stays free for the next candidate
// name.
void put_if_present(std::map<std::string, std::string>& metadata, const char* key, std::string value) {
  if (!value.empty() && value.size() <= 1024) metadata[key] = std::move(value);
}

// Title, author and date of Dublin Core properties (docProps/core.xml, meta.xml, an
// EPUB's package document).
void read_core_properties(const pugi::xml_node& root, std::map<std::string, std::string>& metadata,
                          std::initializer_list<std::string_view> author_names,
                          std::initializer_list<std::string_view> date_names) {
  // The name lists are in order of preference, and the first usable value wins: an empty creator
  // in a docx lets lastModifiedBy become the author.
  put_if_present(metadata, "title", first_text_named(root, "title"));
  for (std::string_view name : author_names) {
    if (metadata.contains("author")) break;
    put_if_present(metadata, "author", first_text_named(root, name));
  }
  for (std::string_view name : date_names) {
    if (metadata.contains("date")) break;
    put_if_present(metadata, "date", first_text_named(root, name));
  }
}

// OpenDocument text, spreadsheets, presentations and drawings: paragraphs and headings on
// lines of their own, table cells apart, <text:s/> as a blank, rows and slides as lines.
class OpenDocumentWalker : public pugi::xml_tree_walker {
 public:
  explicit OpenDocumentWalker(DocumentTextBuilder& out) : out_(out) {}

  // Works like RunTextWalker: blocks that the new node no longer lies in are closed before it adds
  // anything. No end() is needed for the last block, as nothing but finish() follows in
  // read_open_document.
  bool for_each(pugi::xml_node& node) override {
    if (out_.full()) return false;
    while (!open_blocks_.empty() && open_blocks_.back() >= depth()) {
      open_blocks_.pop_back();
      out_.end_line();
    }
    // With an annotation at depth 5, nodes at depth 6 and below it are passed over; the first node
    // at depth 5 or above ends the skipping and is handled normally. Returning true keeps the
    // traversal going, where false would end the document here.
    if (skip_depth_ >= 0 && depth() > skip_depth_) return true;
    skip_depth_ = -1;
    if (node.type() == pugi::node_pcdata) {
      out_.append(node.value());
      return true;
    }
    if (node.type() != pugi::node_element) return true;
    std::string_view name = local_name(node);
    if (name == "table-row" || name == "page" || ((name == "p" || name == "h") && !in_table_cell(node))) {
      open_blocks_.push_back(depth());
    } else if (name == "tab" || name == "table-cell") {
      out_.add_cell_gap();
    } else if (name == "s") {
      out_.append(" ");
    } else if (name == "line-break") {
      out_.end_line();
    } else if (name == "annotation" || name == "tracked-changes" || name == "notes") {
      skip_depth_ = depth();  // comments, change history and speaker notes are no body text
    }
    return true;
  }

 private:
  // A cell's paragraphs stay on its row's line.
  static bool in_table_cell(pugi::xml_node node) {
    // Looks through all ancestors, since a paragraph may lie in a list or section inside the cell
    // and not directly below it.
    for (pugi::xml_node up = node.parent(); up; up = up.parent())
      if (local_name(up) == "table-cell") return true;
    return false;
  }

  DocumentTextBuilder& out_;
  std::vector<int> open_blocks_;
  int skip_depth_ = -1;
};

// The folder part of a package path, with its slash: "OEBPS/content.opf" -> "OEBPS/".
std::string folder_of(const std::string& part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// An href inside a package: %20 and the like decoded, a #fragment dropped.
std::string decoded_href(std::string_view href) {
  // The fragment goes before decoding, so an encoded %23 survives as a "#" in the name.
  // "ch%201.xhtml#p2" becomes "ch 1.xhtml".
  href = href.substr(0, href.find('#'));
  std::string out;
  for (std::size_t i = 0; i < href.size(); ++i) {
    // A percent sign without two hex digits behind it stays as it is: "50%" is unchanged. The
    // checks also ensure that stoi below gets digits it can convert and does not throw.
    if (href[i] == '%' && i + 2 < href.size() && std::isxdigit(static_cast<unsigned char>(href[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(href[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(href.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += href[i];
    }
  }
  return out;
}

}  // namespace

// The body is read before the metadata, so it has first claim on the package budget. meta.xml is
// optional: without it the metadata stays empty and the text is still returned.
ExtractionResult read_open_document(const std::string& data, std::size_t max_chars) {
  Package package(data);
  if (!package.is_open()) return failure("not a readable OpenDocument file", "opendocument");
  auto content = package.read_xml("content.xml");
  if (!content) return failure("document part missing or damaged", "opendocument");
  ExtractionResult result;
  result.method = "opendocument";
  if (auto meta = package.read_xml("meta.xml"))
    read_core_properties(meta->document_element(), result.metadata, {"initial-creator", "creator"},
                         {"creation-date", "date"});
  DocumentTextBuilder builder(max_chars);
  pugi::xml_node body = content->document_element().find_child(
      [](pugi::xml_node n) { return local_name(n) == "body"; });
  OpenDocumentWalker walker(builder);
  // Traversal starts at the body, so styles and settings elsewhere in content.xml add no text. If
  // there is no body the node is null, nothing is visited, and the result reports no text.
  body.traverse(walker);
  result.text = builder.finish(result.truncated);
  if (result.text.empty()) result.error = "document holds no text";
  return result;
}

ExtractionResult read_epub(const std::string& data, std::size_t max_chars) {
  Package package(data);
  if (!package.is_open()) return failure("not a readable EPUB book", "epub");
  // META-INF/container.xml names the package document, which lists the chapters in
  // reading order (its spine).
  auto container = package.read_xml("META-INF/container.xml");
  if (!container) return failure("book part missing or damaged", "epub");
  // A book may list several renditions; the first rootfile is taken. Without one the path is
  // empty, and the book counts as damaged.
  pugi::xml_node rootfile = container->document_element().find_node(
      [](pugi::xml_node n) { return local_name(n) == "rootfile"; });
  std::string opf_name = decoded_href(rootfile.attribute("full-path").value());
  auto opf = opf_name.empty() ? std::nullopt : package.read_xml(opf_name);
  if (!opf) return failure("book part missing or damaged", "epub");

  ExtractionResult result;
  result.method = "epub";
  pugi::xml_node root = opf->document_element();
  pugi::xml_node metadata = root.find_child([](pugi::xml_node n) { return local_name(n) == "metadata"; });
  read_core_properties(metadata, result.metadata, {"creator"}, {"date"});

  // Manifest id to part name. An href is relative to the package document: "text/ch%201.xhtml" in
  // "OEBPS/content.opf" becomes "OEBPS/text/ch 1.xhtml". It is decoded because zip entries carry
  // the plain name.
  std::map<std::string, std::string> items;
  pugi::xml_node manifest = root.find_child([](pugi::xml_node n) { return local_name(n) == "manifest"; });
  for (pugi::xml_node item : manifest.children())
    items[item.attribute("id").value()] = resolve_target(folder_of(opf_name), decoded_href(item.attribute("href").value()));
  pugi::xml_node spine = root.find_child([](pugi::xml_node n) { return local_name(n) == "spine"; });

  DocumentTextBuilder builder(max_chars);
  for (pugi::xml_node reference : spine.children()) {
    if (builder.full()) break;
    auto item = items.find(reference.attribute("idref").value());
    // A spine entry without a manifest item, or a chapter that cannot be read, is passed over and
    // the rest of the book still counts.
    if (item == items.end()) continue;
    // Read as raw bytes and not through read_xml, so a chapter that is not well-formed XML is not
    // lost.
    auto chapter = package.read_part(item->second);
    if (!chapter) continue;
    builder.end_block();
    append_html_document(*chapter, false, builder);
  }
  result.text = builder.finish(result.truncated);
  if (result.text.empty()) result.error = "book holds no text";
  return result;
}

// Tells the kind by marker parts, not by a file name. Entries are tried in archive order and the
// first match decides. This Package is a temporary one, so what it inflates does not count against
// the reader that opens the data afterwards.
FileKind office_kind_of_package(const std::string& data) {
  Package package(data);
  if (!package.is_open()) return FileKind::kUnsupported;
  for (const std::string& name : package.part_names()) {
    if (name == "word/document.xml") return FileKind::kDocx;
    if (name == "xl/workbook.xml") return FileKind::kXlsx;
    if (name == "ppt/presentation.xml") return FileKind::kPptx;
    if (name == "META-INF/container.xml" && package.read_part("mimetype") == "application/epub+zip")
      return FileKind::kEpub;
    if (name == "content.xml") {
      auto mimetype = package.read_part("mimetype");
      // A prefix is enough here, as text, spreadsheet, presentation and drawing types differ in
      // what follows it. content.xml alone proves nothing, since other packages may have a part of
      // that name.
      if (mimetype && mimetype->starts_with("application/vnd.oasis.opendocument.")) return FileKind::kOpenDocument;
    }
  }
  return FileKind::kUnsupported;
}

// Any kind other than kDocx and kXlsx is treated as a presentation, so callers must pass one of
// the three Office kinds.
ExtractionResult read_office_document(const std::string& data, FileKind kind, std::size_t max_chars) {
  ExtractionResult result;
  result.method = kind == FileKind::kDocx ? "docx" : kind == FileKind::kXlsx ? "xlsx" : "pptx";
  Package package(data);
  if (!package.is_open()) return failure("not a readable Office Open XML document", result.method);
  DocumentTextBuilder builder(max_chars);
  bool readable = kind == FileKind::kDocx   ? read_word(package, builder)
                  : kind == FileKind::kXlsx ? read_workbook(package, builder)
                                            : read_presentation(package, builder);
  if (!readable) return failure("document part missing or damaged", result.method);
  // Properties are optional and come after the body, so a large body may use up the budget and
  // leave the metadata empty, but not the other way round.
  if (auto core = package.read_xml("docProps/core.xml"))
    read_core_properties(core->document_element(), result.metadata, {"creator", "lastModifiedBy"},
                         {"created"});
  result.text = builder.finish(result.truncated);
  if (result.text.empty()) result.error = "document holds no text";
  return result;
}

}  // namespace content_extraction
