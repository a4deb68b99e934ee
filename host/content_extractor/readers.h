#pragma once
// The readers behind ContentExtractor, one per kind of file. Each returns its failures
// as ExtractionResult::error and never throws for a bad file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "host/content_extractor/content_extractor.h"
#include "host/content_extractor/file_kind.h"
#include "host/content_extractor/ocr_engine_pool.h"
#include "host/content_extractor/pix_ptr.h"

struct Pix;

namespace content_extraction {

class SourceFile;

// A result that carries only a failure and the method that was tried.
inline ExtractionResult failure(std::string error, std::string method = "") {
  ExtractionResult result;
  result.error = std::move(error);
  result.method = std::move(method);
  return result;
}

// Largest file read whole into memory (PDF, images, Office documents).
inline constexpr std::uint64_t kMaxWholeFileBytes = 256ull << 20;

ExtractionResult read_plain_text(SourceFile& file, std::size_t max_chars);
ExtractionResult read_html(SourceFile& file, std::size_t max_chars);

// ocr_pages_without_text: render pages that have no text layer and recognise them.
ExtractionResult read_pdf(const std::string& data, std::size_t max_chars,
                          bool ocr_pages_without_text, OcrEnginePool& ocr);

// `data` and the reservation of its bytes (when given) are let go once the picture is
// decoded, so that OCR holds only the picture it reads.
ExtractionResult read_image(std::string data, std::size_t max_chars, OcrEnginePool& ocr,
                            MemoryBudget::Reservation* file_bytes = nullptr);

// Reads the picture with the vision model; when that fails, tells warn why and reads it
// with local OCR.
class VisionReader;
ExtractionResult read_image_by_vision(const std::string& data, std::size_t max_chars, const VisionReader& vision,
                                      OcrEnginePool& ocr, const std::function<void(const std::string&)>& warn);

// Preprocesses (white background, grey levels, a workable size) and recognises an image.
// `memory` holds what the picture was reserved; once the smaller copy for OCR exists and
// the image is dropped, it shrinks to what recognition needs.
OcrOutcome recognise_picture(PixPtr image, int dpi, OcrEnginePool& ocr, MemoryBudget::Reservation& memory);

// The memory that rendering and recognising a page of this size (in pixels) takes.
std::uint64_t page_picture_memory(double width, double height);

// Quiets the libraries' own messages on stderr, once per process.
void silence_library_messages();

// True for data that opens like a JPEG but holds no frame to decode (libjpeg would
// complain on stderr about it).
bool lacks_jpeg_frame(const std::string& data);

// kDocx, kXlsx, kPptx, kOpenDocument or kEpub for a ZIP archive that holds such a
// document, else kUnsupported.
FileKind office_kind_of_package(const std::string& data);

// kind is kDocx, kXlsx or kPptx.
ExtractionResult read_office_document(const std::string& data, FileKind kind,
                                      std::size_t max_chars);

// OpenDocument text, spreadsheets, presentations and drawings.
ExtractionResult read_open_document(const std::string& data, std::size_t max_chars);
// An EPUB book's chapters in reading order.
ExtractionResult read_epub(const std::string& data, std::size_t max_chars);

ExtractionResult read_rtf(SourceFile& file, std::size_t max_chars);
ExtractionResult read_notebook(SourceFile& file, std::size_t max_chars);
ExtractionResult read_email(SourceFile& file, std::size_t max_chars);

// The names of an archive's entries and its package description; never extracts.
ExtractionResult read_archive_listing(SourceFile& file, std::size_t max_chars);

ExtractionResult read_font_names(const std::string& data, std::size_t max_chars);

// file_name's suffix tells TagLib the container format.
ExtractionResult read_media_tags(SourceFile& file, const std::string& file_name, std::size_t max_chars);

}  // namespace content_extraction
