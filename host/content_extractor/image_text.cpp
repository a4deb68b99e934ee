// Images: decoded by Leptonica, read by the OCR engine.
#include <leptonica/allheaders.h>

#include <cmath>
#include <memory>

#include "host/content_extractor/document_text_builder.h"
#include "host/content_extractor/pix_ptr.h"
#include "host/content_extractor/readers.h"

namespace content_extraction {
namespace {

// Small screenshots recognise much better at double size; huge photos are shrunk so one
// page cannot take minutes or gigabytes.
constexpr l_int32 kUpscaleBelowSide = 1200;
constexpr double kMaxPixels = 40e6;
// Decoding is refused above this, so a small file cannot expand into gigabytes.
constexpr double kMaxDecodedPixels = 400e6;

}  // namespace

OcrOutcome recognise_picture(Pix* image, int dpi, OcrEnginePool& ocr) {
  PixPtr opaque(pixRemoveAlpha(image));  // transparent areas would read as black
  PixPtr grey(opaque ? pixConvertTo8(opaque.get(), 0) : nullptr);
  if (!grey) return {"", "image could not be prepared for OCR"};
  l_int32 width = pixGetWidth(grey.get());
  l_int32 height = pixGetHeight(grey.get());
  double pixels = static_cast<double>(width) * height;
  float scale = 1.0f;
  if (pixels > kMaxPixels) scale = static_cast<float>(std::sqrt(kMaxPixels / pixels));
  else if (std::max(width, height) < kUpscaleBelowSide && pixels * 4 <= kMaxPixels) scale = 2.0f;
  PixPtr scaled;
  if (scale != 1.0f) {
    scaled.reset(pixScale(grey.get(), scale, scale));
    if (!scaled) return {"", "image could not be prepared for OCR"};
  }
  int effective_dpi = dpi > 0 ? static_cast<int>(dpi * scale) : 0;
  return ocr.recognise(scaled ? scaled.get() : grey.get(), effective_dpi);
}

ExtractionResult read_image(const std::string& data, std::size_t max_chars, OcrEnginePool& ocr) {
  const auto* bytes = reinterpret_cast<const l_uint8*>(data.data());
  l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
  if (lacks_jpeg_frame(data) || pixReadHeaderMem(bytes, data.size(), &format, &width, &height, &bits, &samples, &colormap) != 0) {
    return failure("image could not be decoded", "ocr");
  }
  if (static_cast<double>(width) * height > kMaxDecodedPixels) return failure("image too large to decode", "ocr");
  PixPtr image(pixReadMem(bytes, data.size()));
  if (!image) return failure("image could not be decoded", "ocr");
  OcrOutcome outcome = recognise_picture(image.get(), pixGetXRes(image.get()), ocr);
  if (!outcome.error.empty()) return failure(outcome.error, "ocr");
  ExtractionResult result;
  result.method = "ocr";
  DocumentTextBuilder builder(max_chars);
  builder.append(outcome.text);
  result.text = builder.finish(result.truncated);
  if (result.text.empty()) result.error = "no text recognised in the image";
  return result;
}

}  // namespace content_extraction
