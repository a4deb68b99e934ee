#pragma once
// Collects the text of a document piece by piece, tidying white space on the way (runs
// of blanks become one, no blanks at line ends, at most one empty line in a row) and
// stopping once more than the wanted number of code points has been gathered.
#include <cstddef>
#include <string>
#include <string_view>

namespace content_extraction {

class DocumentTextBuilder {
 public:
  explicit DocumentTextBuilder(std::size_t max_code_points) : max_(max_code_points) {}

  void append(std::string_view text);
  void end_line();   // the next text starts on a new line
  void end_block();  // the next text starts after an empty line
  void add_cell_gap();  // a tab between table cells of one row

  // True once more text than wanted has been collected; callers may stop reading.
  bool full() const { return count_ > max_; }
  bool empty() const { return out_.empty(); }

  // The collected text cut to the wanted length; truncated tells whether anything was cut.
  std::string finish(bool& truncated);

 private:
  void emit(char byte);

  std::size_t max_;
  std::size_t count_ = 0;
  std::string out_;
  int pending_line_breaks_ = 0;
  char pending_blank_ = 0;
};

}  // namespace content_extraction
