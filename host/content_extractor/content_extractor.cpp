#include "host/content_extractor/content_extractor.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "host/ai_client/http_transport.h"
#include "host/content_extractor/content_sniffer.h"
#include "host/content_extractor/extraction_cache.h"
#include "host/content_extractor/ocr_engine_pool.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/source_file.h"
#include "host/content_extractor/text_decoding.h"
#include "host/content_extractor/vision_reader.h"
#include "lib/common/utf8_text.h"

namespace content_extraction {

// Speed mode saves an online model's time on scans; the built-in model runs here, so a
// scanned PDF is read in every folder size.
bool reads_scanned_pages(const ExtractorConfig& config) {
  return !config.speed_mode || config.api_base == "builtin://local";
}
namespace {

// What can be said of a file we cannot read: its name, kind and size. Flagged as an
// error, since it is not the file's content.
ExtractionResult describe_file_name(const std::filesystem::path& path, const std::string& suffix,
                                    std::uint64_t size, std::size_t max_chars) {
  ExtractionResult result;
  result.method = "filename";
  result.error = suffix.empty() ? "unsupported file type (no suffix)" : "unsupported file type " + suffix;
  std::string description = "File name: " + path.filename().string() + "\nFile type: " +
                            (suffix.empty() ? "unknown" : suffix) +
                            "\nFile size: " + std::to_string(size) + " bytes";
  result.text = std::string(utf8::first_code_points(description, max_chars));
  return result;
}

// Without libmagic's database a file of unknown kind is still read as text when its
// start decodes as text other than the single-byte last resort (which accepts any bytes).
bool looks_like_text(std::string_view start, bool more_follows) {
  if (start.empty()) return false;
  DecodedText decoded = decode_text_bytes(start, more_follows);
  return decoded.error.empty() && decoded.encoding != "latin-1" && decoded.encoding != "cp1252";
}

// Enough for libmagic to see past an archive's first entries (Office documents).
constexpr std::uint64_t kMagicSniffBytes = 64 * 1024;

}  // namespace

ContentExtractor::ContentExtractor(ExtractorConfig config, ExtractorServices services)
    : config_(std::move(config)),
      cache_(std::make_unique<ExtractionCache>()),
      ocr_(std::make_unique<OcrEnginePool>()),
      sniffer_(std::make_unique<ContentSniffer>()),
      services_(std::move(services)) {
  silence_library_messages();
  if (auto endpoint = vision_endpoint_for(config_)) {
    if (!services_.transport) services_.transport = std::make_shared<ai_client::CurlTransport>();
    vision_ = std::make_unique<VisionReader>(std::move(*endpoint), services_.transport);
  }
}

ContentExtractor::~ContentExtractor() = default;

ExtractionResult ContentExtractor::extract(const std::filesystem::path& path, std::size_t max_chars) {
  if (max_chars == 0) throw std::invalid_argument("max_chars must be positive");
  max_chars = std::min(max_chars, kLargestMaxChars);
  SourceFile file(path);
  if (!file.is_open()) return failure(file.error());

  CacheKey key{path.native(), file.device(), file.inode(), file.size(), file.modified_ns(), max_chars};
  if (auto cached = cache_->find(key)) return *cached;

  bool cacheable = true;
  ExtractionResult result;
  try {
    result = extract_uncached(path, max_chars, file, cacheable);
  } catch (const std::exception& error) {
    // Foreign libraries may throw (allocation, parsing); the caller gets a failed result.
    return failure(std::string("extraction failed: ") + error.what());
  }
  // Documents and file names may hold malformed UTF-8; callers get well-formed text only.
  result.text = std::string(utf8::first_code_points(utf8::replace_invalid_utf8(result.text), max_chars));
  if (cacheable) cache_->store(key, result);
  return result;
}

ExtractionResult ContentExtractor::extract_uncached(const std::filesystem::path& path,
                                                    std::size_t max_chars, SourceFile& file,
                                                    bool& cacheable) {
  const std::string suffix = lower_case_suffix(path);
  FileKind kind = kind_for_suffix(suffix);
  if (kind == FileKind::kUnsupported) kind = sniff_kind(file);
  ExtractionResult result;
  switch (kind) {
    case FileKind::kPlainText:
      result = read_plain_text(file, max_chars);
      break;
    case FileKind::kHtml:
      result = read_html(file, max_chars);
      break;
    case FileKind::kUnsupported:
      result = describe_file_name(path, suffix, file.size(), max_chars);
      break;
    default: {
      if (file.size() > kMaxWholeFileBytes) return failure("file too large to read");
      std::string data = file.read_prefix(kMaxWholeFileBytes);
      if (!file.error().empty()) break;
      if (kind == FileKind::kPdf) result = read_pdf(data, max_chars, reads_scanned_pages(config_), *ocr_);
      else if (kind == FileKind::kImage && vision_)
        result = read_image_by_vision(data, max_chars, *vision_, *ocr_, services_.warn);
      else if (kind == FileKind::kImage) result = read_image(data, max_chars, *ocr_);
      else result = read_office_document(data, kind, max_chars);
    }
  }
  // A failed read may be passing (a locked or busy file); try again next time.
  if (!file.error().empty()) {
    cacheable = false;
    return failure(file.error(), result.method);
  }
  return result;
}

FileKind ContentExtractor::sniff_kind(SourceFile& file) {
  std::string start = file.read_prefix(kMagicSniffBytes);
  if (sniffer_->is_available()) {
    std::string mime_type = sniffer_->mime_type(start);
    // libmagic names Office documents only when their parts come in Word's own order.
    if (mime_type == "application/zip" && file.size() <= kMaxWholeFileBytes)
      return office_kind_of_package(file.read_prefix(kMaxWholeFileBytes));
    return kind_for_mime_type(mime_type);
  }
  std::string_view sample = std::string_view(start).substr(0, kSniffBytes);
  return looks_like_text(sample, sample.size() < file.size()) ? FileKind::kPlainText : FileKind::kUnsupported;
}

void ContentExtractor::clear_cache() { cache_->clear(); }

}  // namespace content_extraction
