// PDF documents: the text layer through poppler, OCR for pages that have none.
#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <limits>
#include <memory>

#include "host/content_extractor/blank_text.h"
#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/pix_ptr.h"
#include "host/content_extractor/readers.h"

namespace content_extraction {
namespace {

// Scanned documents cost seconds per page; the first pages nearly always name the document.
constexpr int kMaxOcrPages = 8;
// A document of thousands of empty or hostile pages is read this far and no longer; what
// was found by then is the (truncated) text.
constexpr int kMaxPagesRead = 5000;
// Checked between pages, so a page already begun is finished even if it runs past this time.
constexpr std::chrono::seconds kMaxReadingTime{20};
constexpr double kRenderDpi = 300.0;
// Takes effect for pages longer than 960 points (4000 * 72 / 300); smaller ones are rendered at
// the full 300 dpi.
constexpr double kMaxRenderedSide = 4000.0;  // pixels

std::string page_text(const poppler::page& page) {
  poppler::byte_array utf8 =
      page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  return std::string(utf8.begin(), utf8.end());
}

// Renders the page in grey levels and hands it to the OCR engine.
OcrOutcome recognise_page(const poppler::page& page, OcrEnginePool& ocr) {
  // Page sizes are in points, 72 to the inch. A page of 612 x 792 points stays at 300 dpi and
  // becomes 2550 x 3300 pixels; one 1191 points long gets about 241 dpi. The 1.0 keeps an empty
  // page box from causing a division by zero.
  poppler::rectf box = page.page_rect();
  double longest_side_points = std::max({box.width(), box.height(), 1.0});
  double dpi = std::min(kRenderDpi, kMaxRenderedSide * 72.0 / longest_side_points);
  // Reserved before rendering, because the rendered page and its copy exist side by side for a
  // while. It is declared before pix, so an early return frees the picture first and the
  // reservation after it.
  MemoryBudget::Reservation memory =
      ocr.picture_memory().reserve(page_picture_memory(box.width() * dpi / 72.0, box.height() * dpi / 72.0));
  PixPtr pix;
  {  // the rendered page goes once its copy exists
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    poppler::image rendered = renderer.render_page(&page, dpi, dpi);
    if (!rendered.is_valid()) return {"", "page could not be rendered"};
    pix.reset(pixCreate(rendered.width(), rendered.height(), 8));
    if (!pix) return {"", "page could not be rendered"};
    // The rows cannot be copied in one go: poppler and Leptonica pad their lines differently, and
    // Leptonica keeps pixels in 32-bit words whose byte order depends on the machine.
    // SET_DATA_BYTE puts each pixel in its right place.
    l_uint32* words = pixGetData(pix.get());
    l_int32 words_per_line = pixGetWpl(pix.get());
    const char* rows = rendered.const_data();
    for (int y = 0; y < rendered.height(); ++y) {
      l_uint32* line = words + static_cast<std::ptrdiff_t>(y) * words_per_line;
      const auto* source = reinterpret_cast<const unsigned char*>(rows) +
                           static_cast<std::ptrdiff_t>(y) * rendered.bytes_per_row();
      for (int x = 0; x < rendered.width(); ++x) SET_DATA_BYTE(line, x, source[x]);
    }
  }
  pixSetResolution(pix.get(), static_cast<l_int32>(dpi), static_cast<l_int32>(dpi));
  return recognise_picture(std::move(pix), static_cast<int>(dpi), ocr, memory);
}

// Title, author and creation date of the document information dictionary.
void read_document_info(const poppler::document& document, std::map<std::string, std::string>& metadata) {
  // Blanks and zero bytes are trimmed at the end alone. A value over 1024 bytes is left out, not
  // cut.
  for (auto [key, name] : {std::pair<const char*, const char*>{"Title", "title"}, {"Author", "author"}}) {
    poppler::byte_array bytes = document.info_key(key).to_utf8();
    std::string value(bytes.begin(), bytes.end());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\0')) value.pop_back();
    if (!value.empty() && value.size() <= 1024) metadata[name] = value;
  }
  // poppler gives -1 for a missing date, which the test turns down together with dates up to 1970.
  // The text is in UTC: 86400 becomes "1970-01-02 00:00:00". gmtime_r fills our own struct, where
  // gmtime would share one between threads.
  std::time_t seconds = document.info_date_t("CreationDate");
  if (seconds > 0) {
    std::tm parts{};
    char text[32];
    if (gmtime_r(&seconds, &parts) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) > 0)
      metadata["date"] = text;
  }
}

}  // namespace

ExtractionResult read_pdf(const std::string& data, std::size_t max_chars,
                          bool ocr_pages_without_text, OcrEnginePool& ocr) {
  // poppler takes the length as an int, and the cast below would turn a larger size into a wrong
  // one.
  if (data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return failure("file too large", "pdf");
  }
  // The document reads from data without copying it, so data must stay unchanged until document is
  // gone.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!document) return failure("not a readable PDF document", "pdf");
  if (document->is_locked()) return failure("PDF document is password protected", "pdf");

  ExtractionResult result;
  result.method = "pdf";
  read_document_info(*document, result.metadata);
  DocumentTextBuilder builder(max_chars);
  int ocr_pages = 0;
  std::string ocr_error;
  const int page_count = document->pages();
  // A steady clock, so setting the system time neither cuts the reading short nor extends it.
  const auto deadline = std::chrono::steady_clock::now() + kMaxReadingTime;
  bool stopped_early = false;
  for (int index = 0; index < page_count && !builder.full(); ++index) {
    if (index >= kMaxPagesRead || std::chrono::steady_clock::now() > deadline) {
      stopped_early = true;
      break;
    }
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    std::string text = page_text(*page);
    // OCR is for pages whose text layer is blank. Attempts are counted before their outcome is
    // known, so pages on which it fails use up the allowance too.
    if (is_blank(text) && ocr_pages_without_text && ocr_pages < kMaxOcrPages) {
      ++ocr_pages;
      OcrOutcome outcome = recognise_page(*page, ocr);
      // A failure does not end the reading. The last error is kept and reported below if no page
      // gave any text.
      if (!outcome.error.empty()) ocr_error = outcome.error;
      text = std::move(outcome.text);
      result.method = "pdf+ocr";
    }
    if (is_blank(text)) continue;
    builder.end_block();
    builder.append(text);
  }
  result.text = builder.finish(result.truncated);
  // finish() sets truncated itself, so the early stop is added afterwards; set before, it could be
  // overwritten.
  result.truncated = result.truncated || stopped_early;
  if (result.text.empty()) {
    if (!ocr_error.empty()) result.error = ocr_error;
    else if (!ocr_pages_without_text) result.error = "PDF has no text layer (OCR skipped in speed mode)";
    else result.error = "PDF holds no text";
  }
  return result;
}

}  // namespace content_extraction
