#pragma once
// Optical character recognition with Tesseract (English and simplified Chinese).
//
// A TessBaseAPI must not be used by two threads at once, and loading the language data
// is slow, so the pool lends each caller an engine of its own, creates engines only when
// all are lent out, and keeps returned ones for the next caller.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Pix;
namespace tesseract {
class TessBaseAPI;
}

namespace content_extraction {

struct OcrOutcome {
  std::string text;   // UTF-8, blanks between Chinese characters removed
  std::string error;  // the engine could not be started or failed on the image
};

class OcrEnginePool {
 public:
  OcrEnginePool();
  ~OcrEnginePool();
  OcrEnginePool(const OcrEnginePool&) = delete;
  OcrEnginePool& operator=(const OcrEnginePool&) = delete;

  // Safe to call from many threads at once. dpi is the image's resolution (0: unknown).
  OcrOutcome recognise(Pix* image, int dpi);

 private:
  std::unique_ptr<tesseract::TessBaseAPI> borrow_engine(std::string& error);
  void return_engine(std::unique_ptr<tesseract::TessBaseAPI> engine);

  std::mutex mutex_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

}  // namespace content_extraction
