// Images: decoded by Leptonica within a pixel limit and the shared memory budget, read by
// the OCR engine.
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/pix_ptr.h"
#include "host/content_extractor/readers.h"
#include "host/content_extractor/scaled_png.h"
#include "host/content_extractor/vision_reader.h"
#include "lib/common/utf8_text.h"

namespace content_extraction {
namespace {

// Small screenshots recognise much better at double size; larger pictures are shrunk so
// that their longest side holds no more than a page scanned at about 250 dpi: text stays
// legible (a page of A4 at about 210 dpi), and one picture cannot take minutes or
// gigabytes in the OCR engine.
constexpr l_int32 kUpscaleBelowSide = 1200;
constexpr double kMaxOcrSide = 2500;
// Decoding is refused above this (an 8K screenshot has 33 million pixels), so a small
// file cannot expand into gigabytes; JPEG photos are decoded at 1/2, 1/4 or 1/8 instead.
constexpr double kMaxDecodedPixels = 50e6;
// Tesseract's working copies of the picture it reads (binarised, scaled, line images) and
// its blobs: a photo or noise, where it finds marks everywhere, takes about this much.
constexpr double kOcrBytesPerPixel = 40;

// The factor by which a picture of this size is scaled for OCR.
double ocr_scale(double width, double height) {
  const double longest = std::max(width, height);
  if (longest > kMaxOcrSide) return kMaxOcrSide / longest;
  if (longest < kUpscaleBelowSide && longest * 2 <= kMaxOcrSide) return 2.0;
  return 1.0;
}

// What recognising the scaled picture holds: its grey copy and the engine's working copies.
std::uint64_t ocr_memory(double width, double height) {
  const double scale = ocr_scale(width, height);
  return static_cast<std::uint64_t>(width * height * scale * scale * (1 + kOcrBytesPerPixel));
}

// The decoded picture (with libpng's rows beside it while it is read), its copy without
// transparency (none when it has no alpha), its grey copy and what OCR needs.
std::uint64_t picture_memory(double width, double height, int bytes_per_pixel, bool has_alpha) {
  const double copies = 2.0 * bytes_per_pixel + (has_alpha ? bytes_per_pixel : 0) + 1;
  return static_cast<std::uint64_t>(width * height * copies) + ocr_memory(width, height);
}

// 1 for pictures that fit, else the JPEG decoder's reduction that makes them fit; 0 when
// the picture is too large and cannot be reduced while decoding.
int decode_reduction(l_int32 format, double pixels) {
  if (pixels <= kMaxDecodedPixels) return 1;
  if (format != IFF_JFIF_JPEG) return 0;
  for (int reduction : {2, 4, 8}) {
    if (pixels / (reduction * reduction) <= kMaxDecodedPixels) return reduction;
  }
  return 0;
}

}  // namespace

std::uint64_t page_picture_memory(double width, double height) { return picture_memory(width, height, 1, false); }

OcrOutcome recognise_picture(PixPtr image, int dpi, OcrEnginePool& ocr, MemoryBudget::Reservation& memory) {
  const double width = pixGetWidth(image.get());
  const double height = pixGetHeight(image.get());
  // Each copy replaces the one before, so that no more than two are held at once.
  PixPtr grey(pixRemoveAlpha(image.get()));  // transparent areas would read as black
  image.reset();
  if (grey) grey.reset(pixConvertTo8(grey.get(), 0));
  if (!grey) return {"", "image could not be prepared for OCR"};
  const float scale = static_cast<float>(ocr_scale(width, height));
  if (scale != 1.0f) {
    grey.reset(pixScale(grey.get(), scale, scale));
    if (!grey) return {"", "image could not be prepared for OCR"};
  }
  memory.shrink_to(ocr_memory(width, height));
  int effective_dpi = dpi > 0 ? static_cast<int>(dpi * scale) : 0;
  return ocr.recognise(grey.get(), effective_dpi);
}

namespace {

// A decoded picture with the memory it holds reserved, or the reason it was not decoded.
struct DecodedPicture {
  std::optional<MemoryBudget::Reservation> memory;
  PixPtr image;
  int dpi = 0;
  std::string error;
};

// `for_ocr`: the picture is only read by OCR, so a large one may be decoded straight at
// the size OCR reads (JPEG by the decoder's reduction, PNG row by row).
DecodedPicture decode_picture(const std::string& data, OcrEnginePool& ocr, bool for_ocr) {
  DecodedPicture decoded;
  const auto* bytes = reinterpret_cast<const l_uint8*>(data.data());
  l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
  if (lacks_jpeg_frame(data) || pixReadHeaderMem(bytes, data.size(), &format, &width, &height, &bits, &samples, &colormap) != 0) {
    decoded.error = "image could not be decoded";
    return decoded;
  }
  double pixels = static_cast<double>(width) * height;
  int reduction = decode_reduction(format, pixels);
  if (reduction == 0) {
    decoded.error = "image too large to decode (" + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels, at most " + std::to_string(static_cast<long>(kMaxDecodedPixels / 1e6)) + " million)";
    return decoded;
  }
  if (for_ocr && format == IFF_PNG && ocr_scale(width, height) < 1.0) {
    decoded.memory.emplace(ocr.picture_memory().reserve(ocr_memory(width, height)));
    ScaledPng scaled = read_png_scaled(data, ocr_scale(width, height));
    if (scaled.image) {
      decoded.image = std::move(scaled.image);
      decoded.dpi = scaled.dpi;
      return decoded;
    }
    decoded.memory.reset();  // interlaced or damaged: the ordinary decoder takes it
  }
  if (for_ocr && format == IFF_JFIF_JPEG) {
    // The largest reduction that still leaves OCR the whole of its longest side.
    for (int larger : {2, 4, 8}) {
      if (larger > reduction && std::max(width, height) / larger >= kMaxOcrSide) reduction = larger;
    }
  }
  int bytes_per_pixel = samples * bits > 8 ? 4 : 1;
  decoded.memory.emplace(ocr.picture_memory().reserve(picture_memory(
      static_cast<double>(width) / reduction, static_cast<double>(height) / reduction, bytes_per_pixel, samples == 4)));
  l_int32 warnings = 0;
  decoded.image.reset(reduction > 1 ? pixReadMemJpeg(bytes, data.size(), 0, reduction, &warnings, 0)
                                    : pixReadMem(bytes, data.size()));
  if (!decoded.image) decoded.error = "image could not be decoded";
  else decoded.dpi = pixGetXRes(decoded.image.get()) / reduction;
  return decoded;
}

ExtractionResult picture_text(OcrOutcome outcome, const char* method, std::size_t max_chars) {
  if (!outcome.error.empty()) return failure(outcome.error, method);
  ExtractionResult result;
  result.method = method;
  DocumentTextBuilder builder(max_chars);
  builder.append(outcome.text);
  result.text = builder.finish(result.truncated);
  if (result.text.empty()) result.error = "no text recognised in the image";
  return result;
}

}  // namespace

ExtractionResult read_image(std::string data, std::size_t max_chars, OcrEnginePool& ocr,
                            MemoryBudget::Reservation* file_bytes) {
  DecodedPicture decoded = decode_picture(data, ocr, /*for_ocr=*/true);
  std::string().swap(data);
  if (file_bytes != nullptr) file_bytes->shrink_to(0);
  if (!decoded.error.empty()) return failure(decoded.error, "ocr");
  return picture_text(recognise_picture(std::move(decoded.image), decoded.dpi, ocr, *decoded.memory), "ocr",
                      max_chars);
}

ExtractionResult read_image_by_vision(const std::string& data, std::size_t max_chars, const VisionReader& vision,
                                      OcrEnginePool& ocr, const std::function<void(const std::string&)>& warn) {
  DecodedPicture decoded = decode_picture(data, ocr, /*for_ocr=*/false);
  if (!decoded.error.empty()) return failure(decoded.error, "vision");
  OcrOutcome outcome = vision.read(decoded.image.get());
  if (outcome.error.empty()) return picture_text(std::move(outcome), "vision", max_chars);
  if (warn)
    warn(utf8::replace_invalid_utf8("image recognition by the vision model " + vision.endpoint().model + " failed (" +
                                    outcome.error + "); reading the picture with local OCR instead"));
  return picture_text(recognise_picture(std::move(decoded.image), decoded.dpi, ocr, *decoded.memory), "ocr",
                      max_chars);
}

}  // namespace content_extraction
