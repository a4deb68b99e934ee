/*
 * Turns HTML bytes into lines of text in a DocumentTextBuilder. append_html_document settles the
 * encoding: it either keeps the tree libxml2 built from the raw bytes, or has them decoded and
 * passes the UTF-8 to append_html_text, which parses anew. Both routes end in
 * append_document_text, which hands the top-level nodes to append_tree_text, the walk that decides
 * where lines break and what is left out. Nothing is appended until the encoding is settled, so a
 * returned error leaves the builder as it was.
 */
#include "host/content_extractor/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <memory>
#include <string>

#include "host/content_extractor/text_decoding.h"
#include "lib/common/utf8_text.h"

namespace content_extraction {
namespace {

constexpr std::array kBlockTags = {"address", "article", "aside", "blockquote", "br", "dd",
                                   "div", "dl", "dt", "figcaption", "footer", "form", "h1",
                                   "h2", "h3", "h4", "h5", "h6", "header", "hr", "li",
                                   "main", "nav", "ol", "p", "pre", "section", "table",
                                   "title", "tr", "ul"};
// Elements whose content is not shown as text.
constexpr std::array kHiddenTags = {"script", "style", "noscript", "template", "svg", "head"};

template <std::size_t N>
bool is_one_of(const xmlChar* name, const std::array<const char*, N>& names) {
  for (const char* candidate : names) {
    if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(candidate)) == 0) return true;
  }
  return false;
}

bool is_named(const xmlNode* node, const char* name) {
  return xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

struct DocumentDeleter {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using DocumentPtr = std::unique_ptr<xmlDoc, DocumentDeleter>;

// Never fetches anything and never prints; recovers from broken markup as browsers do.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | HTML_PARSE_COMPACT | HTML_PARSE_NOIMPLIED;

DocumentPtr parse(std::string_view bytes, const char* encoding, int extra_options = 0) {
  // htmlReadMemory takes its size as an int, so input beyond INT_MAX bytes is cut there instead of
  // wrapping to a negative length.
  int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  return DocumentPtr(htmlReadMemory(bytes.data(), size, nullptr, encoding, kParseOptions | extra_options));
}

// Text the way a browser lays it out: white space in the markup is a blank, except in <pre>.
void append_text_node(const xmlNode* node, bool preformatted, DocumentTextBuilder& out) {
  std::string_view text(reinterpret_cast<const char*>(node->content));
  std::string piece;
  piece.reserve(text.size());
  for (char c : text) {
    if (preformatted && c == '\n') {
      out.append(piece);
      piece.clear();
      out.end_line();
    } else {
      // In <pre> a carriage return still becomes a blank: "a\r\nb" gives "a ", a line end, then
      // "b".
      piece += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
  }
  out.append(piece);
}

bool is_title(const xmlNode* node) { return node->type == XML_ELEMENT_NODE && is_named(node, "title"); }

// Walks the tree without recursion, so a page nested thousands deep cannot exhaust the stack.
void append_tree_text(const xmlNode* root, DocumentTextBuilder& out) {
  const xmlNode* node = root;
  int preformatted_depth = 0;
  while (node != nullptr && !out.full()) {
    bool descend = false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) append_text_node(node, preformatted_depth > 0, out);
    } else if (node->type == XML_ELEMENT_NODE) {
      // The title is the one part of <head> worth reading.
      bool hidden = is_one_of(node->name, kHiddenTags);
      if (is_one_of(node->name, kBlockTags)) out.end_line();
      else if (is_named(node, "td") || is_named(node, "th")) out.add_cell_gap();
      // head is hidden, so the walk never enters it; its direct title children are read by a
      // nested call, which goes one level deep because title is not head.
      if (hidden && is_named(node, "head")) {
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
          if (is_title(child)) {
            append_tree_text(child, out);
            out.end_line();
          }
        }
      }
      descend = !hidden && node->children != nullptr;
      // A depth rather than a flag, so leaving an inner <pre> does not end the outer one. Only an
      // entered <pre> is counted, and the climb below uncounts it.
      if (descend && is_named(node, "pre")) ++preformatted_depth;
    }
    if (descend) {
      node = node->children;
      continue;
    }
    // Climb until a sibling is found, closing the block elements left on the way.
    while (node != nullptr && node != root && node->next == nullptr) {
      node = node->parent;
      if (node == nullptr || node->type != XML_ELEMENT_NODE) continue;
      if (is_named(node, "pre")) --preformatted_depth;
      if (is_one_of(node->name, kBlockTags)) out.end_line();
    }
    // Back at the root, the subtree is done. The root's own siblings are not followed, which keeps
    // the call for a title from running on into the rest of head.
    if (node == nullptr || node == root) break;
    // A childless block such as <br> with a sibling after it never enters the climb, so its line
    // is ended here.
    if (node->type == XML_ELEMENT_NODE && is_one_of(node->name, kBlockTags)) out.end_line();
    node = node->next;
  }
}

void append_document_text(const xmlDoc* document, DocumentTextBuilder& out) {
  // HTML_PARSE_NOIMPLIED adds no html or body element around a fragment, so a document may have
  // several top-level nodes, each walked as a root of its own.
  for (const xmlNode* top = document->children; top != nullptr && !out.full(); top = top->next) {
    append_tree_text(top, out);
  }
}

bool has_byte_order_mark(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

}  // namespace

void append_html_text(std::string_view html, DocumentTextBuilder& out) {
  if (html.empty()) return;
  // Text decoded from another charset still carries its old <meta charset>; obeying that would
  // decode it a second time.
  DocumentPtr document = parse(html, "UTF-8", HTML_PARSE_IGNORE_ENC);
  if (document) append_document_text(document.get(), out);
}

std::string append_html_document(std::string_view bytes, bool more_follows, DocumentTextBuilder& out) {
  if (bytes.empty()) return "";
  // Bytes with a mark go straight to decode_text_bytes, without the binary check or the first
  // parse.
  if (!has_byte_order_mark(bytes)) {
    if (looks_binary(bytes.substr(0, kSniffBytes))) return "file holds binary data";
    // libxml2 switches to a declared charset itself; what it read then is final.
    DocumentPtr document = parse(bytes, nullptr);
    bool declared = document && document->encoding != nullptr;
    // Without a declared charset, the first tree is kept only if the UTF-8 check reaches the last
    // byte; otherwise it is dropped and the bytes are decoded below.
    if (declared || (document && utf8::valid_utf8_prefix(bytes) == bytes.size())) {
      append_document_text(document.get(), out);
      return "";
    }
  }
  DecodedText decoded = decode_text_bytes(bytes, more_follows);
  if (!decoded.error.empty()) return decoded.error;
  append_html_text(decoded.utf8, out);
  return "";
}

}  // namespace content_extraction
