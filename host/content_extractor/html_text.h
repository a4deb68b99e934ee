#pragma once
// The visible text of an HTML page: tags, comments, scripts and styles dropped, block
// elements on lines of their own, character references decoded.
#include <string_view>

#include "host/content_extractor/document_text_builder.h"

namespace content_extraction {

void append_html_text(std::string_view html, DocumentTextBuilder& out);

}  // namespace content_extraction
