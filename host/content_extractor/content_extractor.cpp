#include "host/content_extractor/content_extractor.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>
#include <stdexcept>

#include "host/ai_client/http_transport.h"
#include "host/content_extractor/content_sniffer.h"
#include "host/content_extractor/extraction_cache.h"
#include "host/content_extractor/file_digest.h"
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

// Kinds whose files are text with markup of their own.
bool is_text_based(FileKind kind) {
  return kind == FileKind::kPlainText || kind == FileKind::kHtml || kind == FileKind::kRtf ||
         kind == FileKind::kNotebook || kind == FileKind::kEmail;
}

// Kinds read for what they list or are tagged with rather than for a text of their own.
bool is_listing_kind(FileKind kind) {
  return kind == FileKind::kArchive || kind == FileKind::kFont || kind == FileKind::kMedia ||
         kind == FileKind::kEpub || kind == FileKind::kOpenDocument || kind == FileKind::kEmail ||
         kind == FileKind::kRtf || kind == FileKind::kNotebook;
}

// A title that says nothing a name could use: empty, a file name ("Microsoft Word -
// report.doc", "scan0001.pdf"), or an editor's placeholder.
bool is_placeholder_title(std::string_view title) {
  if (title.size() < 3) return true;
  std::string lower(title);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view prefix : {"microsoft word - ", "microsoft powerpoint - ", "microsoft excel - ", "untitled"}) {
    if (lower.starts_with(prefix)) return true;
  }
  for (std::string_view placeholder : {"document", "presentation", "workbook", "title", "slide 1",
                                       "powerpoint presentation", "new document", "no title"}) {
    if (lower == placeholder) return true;
  }
  std::string suffix = lower_case_suffix(std::filesystem::path(lower));
  return !suffix.empty() && kind_for_suffix(suffix) != FileKind::kUnsupported;
}

// Documents whose title and author sit in their properties rather than their text get
// them as the first lines, so that a model naming or sorting the file reads them first.
void put_title_first(FileKind kind, std::size_t max_chars, ExtractionResult& result) {
  if (!result.error.empty()) return;
  if (kind != FileKind::kPdf && kind != FileKind::kDocx && kind != FileKind::kXlsx && kind != FileKind::kPptx &&
      kind != FileKind::kOpenDocument && kind != FileKind::kEpub && kind != FileKind::kRtf)
    return;
  std::string heading;
  auto title = result.metadata.find("title");
  if (title != result.metadata.end() && !is_placeholder_title(title->second) &&
      !result.text.starts_with(title->second))
    heading += "Title: " + title->second + "\n";
  auto author = result.metadata.find("author");
  if (!heading.empty() && author != result.metadata.end() && author->second.size() >= 2)
    heading += "Author: " + author->second + "\n";
  if (heading.empty()) return;
  result.text = heading + "\n" + result.text;
  result.truncated = result.truncated || utf8::first_code_points(result.text, max_chars).size() < result.text.size();
}

// Files up to this size are read once into memory for their digest and their text.
constexpr std::uint64_t kHeldFileBytes = 16ull << 20;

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
  SourceFile file(path);
  return extract_from(path, max_chars, file);
}

DigestedExtraction ContentExtractor::extract_with_digest(const std::filesystem::path& path,
                                                         std::size_t max_chars) {
  SourceFile file(path);
  DigestedExtraction reading;
  reading.identity = FileIdentity{file.size(), file.modified_ns(), file.inode(), file.device()};
  file.hold_contents(kHeldFileBytes);
  FileDigest digest = digest_source(file);
  reading.digest = digest.hex;
  reading.result = digest.error.empty() ? extract_from(path, max_chars, file) : failure(digest.error);
  return reading;
}

ExtractionResult ContentExtractor::extract_from(const std::filesystem::path& path, std::size_t max_chars,
                                                SourceFile& file) {
  if (max_chars == 0) throw std::invalid_argument("max_chars must be positive");
  max_chars = std::min(max_chars, kLargestMaxChars);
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
  const FileKind named = kind_for_suffix(suffix);
  FileKind kind = named != FileKind::kUnsupported ? named : sniff_kind(file);
  ExtractionResult result = kind == FileKind::kUnsupported ? describe_file_name(path, suffix, file.size(), max_chars)
                                                           : read_as(kind, path, max_chars, file);
  put_title_first(kind, max_chars, result);
  // A failed read may be passing (a locked or busy file); try again next time.
  if (!file.error().empty()) {
    cacheable = false;
    return failure(file.error(), result.method);
  }
  // A file of no named kind that libmagic took for an archive, a font or the like but
  // whose reader finds nothing in it is as unknown as one libmagic cannot place.
  if (named == FileKind::kUnsupported && !result.error.empty() && is_listing_kind(kind))
    return describe_file_name(path, suffix, file.size(), max_chars);
  // The suffix may lie (a PDF saved as .jpg, a PNG as .pdf): when its reader fails, the
  // content decides, and the result tells what the file really is. Markup that fails as
  // such is not read as plain text instead, nor are bytes that only the single-byte last
  // resort would decode (a damaged picture).
  if (named != FileKind::kUnsupported && !result.error.empty() && sniffer_->is_available()) {
    FileKind real = sniff_kind(file);
    bool worth_reading = real != FileKind::kPlainText ||
                         (!is_text_based(named) && looks_like_text(file.read_prefix(kSniffBytes), file.size() > kSniffBytes));
    if (real != FileKind::kUnsupported && real != named && worth_reading) {
      ExtractionResult second = read_as(real, path, max_chars, file);
      if (!file.error().empty()) {
        cacheable = false;
        return failure(file.error(), second.method);
      }
      if (second.error.empty()) {
        put_title_first(real, max_chars, second);
        second.metadata["real_kind"] = kind_name(real);
        second.metadata["named_kind"] = suffix;
        return second;
      }
    }
  }
  return result;
}

ExtractionResult ContentExtractor::read_as(FileKind kind, const std::filesystem::path& path,
                                           std::size_t max_chars, SourceFile& file) {
  switch (kind) {
    case FileKind::kPlainText: return read_plain_text(file, max_chars);
    case FileKind::kHtml: return read_html(file, max_chars);
    case FileKind::kRtf: return read_rtf(file, max_chars);
    case FileKind::kNotebook: return read_notebook(file, max_chars);
    case FileKind::kEmail: return read_email(file, max_chars);
    case FileKind::kArchive: return read_archive_listing(file, max_chars);
    case FileKind::kMedia: return read_media_tags(file, path.filename().string(), max_chars);
    case FileKind::kUnsupported: return describe_file_name(path, lower_case_suffix(path), file.size(), max_chars);
    default: break;
  }
  if (file.size() > kMaxWholeFileBytes) return failure("file too large to read");
  std::optional<MemoryBudget::Reservation> file_bytes;
  if (kind == FileKind::kImage) file_bytes.emplace(ocr_->file_memory().reserve(file.size()));
  std::string data = file.read_prefix(kMaxWholeFileBytes);
  if (!file.error().empty()) return failure(file.error());
  switch (kind) {
    case FileKind::kPdf: return read_pdf(data, max_chars, reads_scanned_pages(config_), *ocr_);
    case FileKind::kImage:
      return vision_ ? read_image_by_vision(data, max_chars, *vision_, *ocr_, services_.warn)
                     : read_image(std::move(data), max_chars, *ocr_, &*file_bytes);
    case FileKind::kOpenDocument: return read_open_document(data, max_chars);
    case FileKind::kEpub: return read_epub(data, max_chars);
    case FileKind::kFont: return read_font_names(data, max_chars);
    default: return read_office_document(data, kind, max_chars);
  }
}

FileKind ContentExtractor::sniff_kind(SourceFile& file) {
  std::string start = file.read_prefix(kMagicSniffBytes);
  if (sniffer_->is_available()) {
    std::string mime_type = sniffer_->mime_type(start);
    // libmagic names Office documents only when their parts come in Word's own order.
    if (mime_type == "application/zip") {
      FileKind package = file.size() <= kMaxWholeFileBytes ? office_kind_of_package(file.read_prefix(kMaxWholeFileBytes))
                                                           : FileKind::kUnsupported;
      return package != FileKind::kUnsupported ? package : FileKind::kArchive;
    }
    return kind_for_mime_type(mime_type);
  }
  std::string_view sample = std::string_view(start).substr(0, kSniffBytes);
  return looks_like_text(sample, sample.size() < file.size()) ? FileKind::kPlainText : FileKind::kUnsupported;
}

void ContentExtractor::clear_cache() { cache_->clear(); }

}  // namespace content_extraction
