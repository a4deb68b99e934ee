#include "host/content_extractor/html_text.h"

#include "lib/common/utf8_text.h"

#include <array>
#include <cctype>
#include <string>


namespace content_extraction {
namespace {

constexpr std::array kBlockTags = {"address", "article", "aside", "blockquote", "br", "dd",
                                   "div", "dl", "dt", "figcaption", "footer", "form", "h1",
                                   "h2", "h3", "h4", "h5", "h6", "header", "hr", "li",
                                   "main", "nav", "ol", "p", "pre", "section", "table",
                                   "title", "tr", "ul"};
// Elements whose content is not shown as text.
constexpr std::array kHiddenTags = {"script", "style", "noscript", "template", "svg"};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<const char*, N>& names) {
  for (const char* candidate : names) {
    if (equals_ignoring_case(name, candidate)) return true;
  }
  return false;
}

std::size_t find_ignoring_case(std::string_view haystack, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
    if (equals_ignoring_case(haystack.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

// Decodes the reference starting at html[pos] == '&'; advances pos past it when known.
bool decode_reference(std::string_view html, std::size_t& pos, std::string& out) {
  std::size_t end = html.find(';', pos);
  if (end == std::string_view::npos || end - pos > 10) return false;
  std::string_view name = html.substr(pos + 1, end - pos - 1);
  char32_t value = 0;
  if (!name.empty() && name[0] == '#') {
    bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    for (char c : digits) {
      int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                          : -1;
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
      if (value > 0x10FFFF) return false;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  } else if (name == "amp") value = '&';
  else if (name == "lt") value = '<';
  else if (name == "gt") value = '>';
  else if (name == "quot") value = '"';
  else if (name == "apos") value = '\'';
  else if (name == "nbsp") value = ' ';
  else return false;
  utf8::append_utf8(out, value);
  pos = end + 1;
  return true;
}

}  // namespace

void append_html_text(std::string_view html, DocumentTextBuilder& out) {
  std::string text;
  auto flush_text = [&] {
    out.append(text);
    text.clear();
  };
  std::size_t pos = 0;
  while (pos < html.size() && !out.full()) {
    char c = html[pos];
    if (c == '&') {
      if (!decode_reference(html, pos, text)) text += html[pos++];
      continue;
    }
    if (c != '<') {
      // Line breaks in the markup are just white space to a browser.
      text += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
      ++pos;
      continue;
    }
    if (html.compare(pos, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", pos + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    std::size_t close = html.find('>', pos);
    if (close == std::string_view::npos) break;
    std::size_t name_start = pos + 1 + (pos + 1 < html.size() && html[pos + 1] == '/');
    std::size_t name_end = name_start;
    while (name_end < close && std::isalnum(static_cast<unsigned char>(html[name_end]))) ++name_end;
    std::string_view name = html.substr(name_start, name_end - name_start);
    pos = close + 1;
    flush_text();
    if (is_one_of(name, kHiddenTags) && html[name_start - 1] != '/') {
      std::size_t end = find_ignoring_case(html, "</" + std::string(name), pos);
      pos = end == std::string_view::npos ? html.size() : end;
    } else if (is_one_of(name, kBlockTags)) {
      out.end_line();
    } else if (equals_ignoring_case(name, "td") || equals_ignoring_case(name, "th")) {
      out.add_cell_gap();
    }
  }
  flush_text();
}

}  // namespace content_extraction
