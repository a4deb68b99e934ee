#pragma once
// What files hold: text extraction through the host's content extractor. Needs the GIL.
#include <nanobind/nanobind.h>

namespace host_services {
namespace nb = nanobind;

// Content extraction through the host's extractor (`lib.engine.content_extractor`). Needs the
// GIL; the extractor releases it while it reads files, and accepts concurrent calls.
struct ExtractedContent {
  bool failed = false;  // the extractor's `error` was true: nothing could be extracted
  nb::str text;         // its `text`; the empty text when it failed
};

// extractor.extract(path, max_chars=N). `error` is judged as a truth value and `text` is read
// only when there is no error; a `text` that is not a str raises TypeError.
ExtractedContent extract_content(nb::handle extractor, nb::handle path, nb::handle max_chars);

}  // namespace host_services
