#pragma once
// The kind of a file judged by its content with libmagic, for files whose name has no
// suffix or one that says nothing about the content (README, Makefile, a PDF saved as
// .bin).
//
// Thread safety: sniff() may be called from many threads at once (a libmagic handle is
// not reentrant, so calls take turns; each takes microseconds).
#include <mutex>
#include <string>
#include <string_view>

#include "host/content_extractor/file_kind.h"

struct magic_set;

namespace content_extraction {

// The kind that a MIME type names; kUnsupported for the rest.
FileKind kind_for_mime_type(std::string_view mime_type);

class ContentSniffer {
 public:
  ContentSniffer();
  ~ContentSniffer();
  ContentSniffer(const ContentSniffer&) = delete;
  ContentSniffer& operator=(const ContentSniffer&) = delete;

  // False when libmagic or its database could not be loaded.
  bool is_available() const { return magic_ != nullptr; }

  // start is the start of the file (kSniffBytes are plenty). An empty text when unknown.
  std::string mime_type(std::string_view start);

 private:
  std::mutex mutex_;
  magic_set* magic_ = nullptr;
};

}  // namespace content_extraction
