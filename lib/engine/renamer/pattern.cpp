/*
 * Wraps PCRE2's 8-bit library for compiling, searching and replacing on UTF-8 text. The
 * constructor compiles once; afterwards the matching methods only read the compiled code and
 * funnel through `run`, which turns PCRE2's return codes into a `Match`, an empty optional or an
 * exception. Each public call owns one `MatchData`, and the two scanning loops reuse it from match
 * to match, so `run` copies the offsets out before the next match overwrites them.
 */
#include "lib/engine/renamer/pattern.h"

// Must stand before the include: it selects the 8-bit API, whose struct names the header
// forward-declares.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace renamer {

class Pattern::MatchData {
 public:
  // Sized from the pattern, so there is room for every group and `pcre2_match` never reports too
  // small a vector.
  explicit MatchData(const pcre2_code* code)
      : data_(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data_); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* get() const { return data_; }

 private:
  pcre2_match_data* data_;
};

namespace {

// Steps past one lead byte and its continuation bytes (10xxxxxx): in "字a", offset 0 becomes 3. At
// the end of the text it gives size + 1, which ends the callers' loops.
std::size_t next_code_point(std::string_view text, std::size_t offset) {
  ++offset;
  while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    ++offset;
  }
  return offset;
}

}  // namespace

Pattern::Pattern(std::string_view expression, Case letter_case) {
  // MATCH_INVALID_UTF lets host strings with lone surrogates through: such bytes simply
  // never match anything instead of failing the whole match.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (letter_case == Case::ignored) options |= PCRE2_CASELESS;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression.data()), expression.size(),
                        options, &error_code, &error_offset, nullptr);
  // The destructor does not run when a constructor throws; nothing leaks, since `code_` is null
  // here.
  if (code_ == nullptr) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    throw std::invalid_argument(std::string("bad regular expression '") +
                                std::string(expression) + "': " +
                                reinterpret_cast<const char*>(message));
  }
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // optional speed-up; the interpreter still works
}

Pattern::~Pattern() { pcre2_code_free(code_); }

std::optional<Match> Pattern::run(std::string_view text, std::size_t offset, bool anchored,
                                  MatchData& data) const {
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset,
                       anchored ? PCRE2_ANCHORED : 0, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    throw std::runtime_error(std::string("regular expression match failed: ") +
                             reinterpret_cast<const char*>(message));
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  Match match{{ovector[0], ovector[1]}, std::nullopt};
  // `rc` is one more than the highest group that took part, so a later group can make it exceed 1
  // while group 1 is still unset.
  if (rc > 1 && ovector[2] != PCRE2_UNSET) match.first_group = Span{ovector[2], ovector[3]};
  return match;
}

std::optional<Match> Pattern::find(std::string_view text, std::size_t from) const {
  MatchData data(code_);
  return run(text, from, false, data);
}

std::optional<Match> Pattern::match_at(std::string_view text, std::size_t at) const {
  MatchData data(code_);
  return run(text, at, true, data);
}

std::string Pattern::replace_all(std::string_view text, std::string_view replacement) const {
  MatchData data(code_);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t offset = 0;
  while (offset <= text.size()) {
    std::optional<Match> match = run(text, offset, false, data);
    if (!match) break;
    out.append(text.substr(copied, match->whole.begin - copied));
    out.append(replacement);
    copied = match->whole.end;
    // An empty match must not stall the scan: step over one code point.
    offset = match->whole.end > match->whole.begin ? match->whole.end
                                                    : next_code_point(text, match->whole.end);
    // The stepped-over code point is copied unchanged: replacing `x*` by "-" in "ab" gives
    // "-a-b-". At the end of the text there is none left to copy.
    if (match->whole.end == match->whole.begin && match->whole.end < text.size()) {
      out.append(text.substr(copied, offset - copied));
      copied = offset;
    }
  }
  if (copied < text.size()) out.append(text.substr(copied));
  return out;
}

std::string_view Pattern::after_last_match(std::string_view text) const {
  MatchData data(code_);
  std::size_t last_end = 0;
  std::size_t offset = 0;
  while (offset <= text.size()) {
    std::optional<Match> match = run(text, offset, false, data);
    if (!match) break;
    last_end = match->whole.end;
    offset = match->whole.end > match->whole.begin ? match->whole.end
                                                    : next_code_point(text, match->whole.end);
  }
  // Splitting "a-b-c" at "-" leaves "c"; a match that ends the text leaves an empty view. The view
  // points into `text`, which must outlive it.
  return text.substr(last_end);
}

}  // namespace renamer
