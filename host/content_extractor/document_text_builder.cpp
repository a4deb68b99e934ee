/*
 * Turns text fed in pieces into tidy output by holding white space back: append(), end_line(),
 * end_block() and add_cell_gap() only note what is pending, and emit() writes it when the next
 * visible character arrives. White space at the start or end of the document therefore never
 * reaches out_. count_ follows out_ in code points, and finish() makes the final cut.
 */
#include "host/content_extractor/document_text_builder.h"

#include "lib/common/utf8_text.h"

#include <algorithm>


namespace content_extraction {

void DocumentTextBuilder::append(std::string_view text) {
  // The loop can stop inside a multi-byte character, but only in one beyond max_, which finish()
  // cuts off.
  for (std::size_t i = 0; i < text.size() && !full(); ++i) {
    char c = text[i];
    switch (c) {
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') break;
        [[fallthrough]];
      case '\n':
      case '\f':
      case '\v':
        // Three line breaks in a row count 1, 2, 2, so at most one empty line is left.
        pending_line_breaks_ = std::min(2, pending_line_breaks_ + 1);
        pending_blank_ = 0;
        break;
      case ' ':
      case '\t':
        if (pending_line_breaks_ == 0 && pending_blank_ != '\t') pending_blank_ = c;
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) emit(c);
    }
  }
}

void DocumentTextBuilder::end_line() {
  // Taking the maximum keeps an empty line that end_block() has already asked for.
  pending_line_breaks_ = std::max(1, pending_line_breaks_);
  pending_blank_ = 0;
}

void DocumentTextBuilder::end_block() {
  pending_line_breaks_ = 2;
  pending_blank_ = 0;
}

void DocumentTextBuilder::add_cell_gap() {
  if (pending_line_breaks_ == 0) pending_blank_ = '\t';
}

void DocumentTextBuilder::emit(char byte) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character. They flush nothing and add nothing to
  // count_, so the two bytes C3 A4 count once.
  bool starts_code_point = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  if (starts_code_point && !out_.empty()) {
    if (pending_line_breaks_ > 0) {
      out_.append(static_cast<std::size_t>(pending_line_breaks_), '\n');
      count_ += static_cast<std::size_t>(pending_line_breaks_);
    } else if (pending_blank_ != 0) {
      out_ += pending_blank_;
      ++count_;
    }
  }
  if (starts_code_point) {
    pending_line_breaks_ = 0;
    pending_blank_ = 0;
    ++count_;
  }
  out_ += byte;
}

std::string DocumentTextBuilder::finish(bool& truncated) {
  truncated = count_ > max_;
  std::string result(utf8::first_code_points(out_, max_));
  // A cut can fall right after a line break; drop it rather than end on white space.
  while (!result.empty() && (result.back() == '\n' || result.back() == ' ' || result.back() == '\t'))
    result.pop_back();
  return result;
}

}  // namespace content_extraction
