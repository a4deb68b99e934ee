#pragma once
// The visible text of an HTML page, read with libxml2's HTML parser: scripts, styles,
// templates and comments dropped, block elements on lines of their own, table cells
// apart, character references decoded.
#include <string>
#include <string_view>

#include "host/content_extractor/document_text_builder.h"

namespace content_extraction {

// html is UTF-8; a charset the page declares is ignored.
void append_html_text(std::string_view html, DocumentTextBuilder& out);

// bytes are the page as stored: a byte order mark or a declared charset (<meta charset>
// or its http-equiv form) is honoured, otherwise the encoding is detected as for plain
// text. Returns an error for data that is no text at all, else "".
std::string append_html_document(std::string_view bytes, bool more_follows, DocumentTextBuilder& out);

}  // namespace content_extraction
