#pragma once
// Optical character recognition with Tesseract (English and simplified Chinese).
//
// A TessBaseAPI must not be used by two threads at once, and loading the language data
// is slow, so the pool lends each caller an engine of its own, creates engines only when
// all are lent out, and keeps returned ones for the next caller. Each engine holds about
// 55 MB, and recognition is CPU-bound, so at most max_engines exist at once (by default
// one per core, at most six); further callers wait for one to come back.
//
// Tesseract's OpenMP threads would fight the callers' own threads: the host sets
// OMP_THREAD_LIMIT=1 before this library is loaded (libgomp reads it only then).
#include <condition_variable>
#include <cstddef>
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
  explicit OcrEnginePool(std::size_t max_engines = default_engine_count());
  ~OcrEnginePool();
  OcrEnginePool(const OcrEnginePool&) = delete;
  OcrEnginePool& operator=(const OcrEnginePool&) = delete;

  // Safe to call from many threads at once. dpi is the image's resolution (0: unknown).
  OcrOutcome recognise(Pix* image, int dpi);

  static std::size_t default_engine_count();

 private:
  std::unique_ptr<tesseract::TessBaseAPI> borrow_engine(std::string& error);
  void return_engine(std::unique_ptr<tesseract::TessBaseAPI> engine);

  const std::size_t max_engines_;
  std::mutex mutex_;
  std::condition_variable engine_returned_;
  std::size_t engines_ = 0;  // idle and lent out
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

}  // namespace content_extraction
