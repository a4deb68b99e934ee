#pragma once
// Reads the text of one file for the engine: plain text and code, PDF (text layer, OCR
// for pages without one), images (OCR, English and simplified Chinese), Office Open XML,
// OpenDocument and EPUB documents, RTF, notebooks, e-mail, the listings of archives, and
// the tags of fonts, audio and video. A file whose suffix is missing or unknown, or whose
// reader fails, is judged by its content (libmagic) and read as what it really is.
// Unsupported kinds yield a short description of the file name, flagged as an error.
//
// Thread safety: one ContentExtractor may be used from any number of threads at once;
// extract() and clear_cache() synchronise internally. The extractor only ever opens the
// path it is given, read-only, and starts no processes; it sends a picture out only to
// the vision model that image_recognition_method names.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/content_extractor/file_kind.h"

namespace ai_client {
class HttpTransport;
}

namespace content_extraction {

// Settings handed over by the engine. speed_mode skips OCR of PDF pages; with
// image_recognition_method naming a vision model (vision_reader.h) pictures are read by
// that model through the provider fields, which are never written anywhere.
struct ExtractorConfig {
  std::string api_key;
  std::string moonshot_key;
  bool is_local = false;
  std::string image_recognition_method = "tesseract";
  std::optional<std::string> online_model;
  std::string api_base;
  std::string model_name;
  std::map<std::string, std::string> doubao_info;
  // Skips the slow OCR of PDF pages that have no text layer, for an online model; the
  // built-in model (api_base "builtin://local") has them read all the same.
  bool speed_mode = false;
};

struct ExtractionResult {
  std::string text;    // UTF-8, at most max_chars code points
  std::string error;   // empty when text was extracted
  std::string method;  // how the text was obtained: "text", "html", "pdf", "ocr", "docx", ...
  bool truncated = false;  // the file holds more text than was returned
  // What the file says of itself, for names and year rules: "title", "author", "date"
  // (as written by the file), "artist", "album", "duration" (seconds), "family" and
  // "style" (fonts), "attachments" (e-mail, one name a line); and "real_kind" with
  // "named_kind" when the content is of another kind than the suffix says.
  std::map<std::string, std::string> metadata;
};

// Which bytes a digest was taken of: the file's identity when it was opened.
struct FileIdentity {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
};

// The digest of a file's bytes (file_digest.h) with the text extracted from the same read.
struct DigestedExtraction {
  std::string digest;  // empty when the file could not be read; result.error says why
  FileIdentity identity;
  ExtractionResult result;
};

inline constexpr std::size_t kDefaultMaxChars = 5000;
// Larger requests are served as this many characters.
inline constexpr std::size_t kLargestMaxChars = std::size_t{1} << 26;

// What the extractor reaches outside the process through, replaceable in tests.
struct ExtractorServices {
  std::shared_ptr<ai_client::HttpTransport> transport;  // null: libcurl
  // Told when a reader falls back to another way (a vision model that failed); no keys.
  std::function<void(const std::string& line)> warn;
};

class ContentSniffer;
class VisionReader;
class ExtractionCache;
class OcrEnginePool;
class SourceFile;

class ContentExtractor {
 public:
  explicit ContentExtractor(ExtractorConfig config, ExtractorServices services = {});
  ~ContentExtractor();
  ContentExtractor(const ContentExtractor&) = delete;
  ContentExtractor& operator=(const ContentExtractor&) = delete;

  // Never throws for problems with the file; they come back in ExtractionResult::error.
  // max_chars must be positive; requests above kLargestMaxChars are cut to it.
  ExtractionResult extract(const std::filesystem::path& path, std::size_t max_chars);
  // extract() and the digest of the file's bytes in one pass over a file of up to a few
  // megabytes; a larger one is read for the digest and again for its text.
  DigestedExtraction extract_with_digest(const std::filesystem::path& path, std::size_t max_chars);
  void clear_cache();

  const ExtractorConfig& config() const { return config_; }

 private:
  ExtractionResult extract_from(const std::filesystem::path& path, std::size_t max_chars, SourceFile& file);
  ExtractionResult extract_uncached(const std::filesystem::path& path, std::size_t max_chars,
                                    SourceFile& file, bool& cacheable);
  ExtractionResult read_as(FileKind kind, const std::filesystem::path& path, std::size_t max_chars,
                           SourceFile& file);
  FileKind sniff_kind(SourceFile& file);

  ExtractorConfig config_;
  std::unique_ptr<ExtractionCache> cache_;
  std::unique_ptr<OcrEnginePool> ocr_;
  std::unique_ptr<ContentSniffer> sniffer_;
  ExtractorServices services_;
  std::unique_ptr<VisionReader> vision_;  // null: pictures are read by local OCR
};

}  // namespace content_extraction
