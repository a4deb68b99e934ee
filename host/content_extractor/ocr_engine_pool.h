#pragma once
// Optical character recognition with Tesseract (English and simplified Chinese).
//
// A TessBaseAPI must not be used by two threads at once, and loading the language data
// is slow, so the pool lends each caller an engine of its own, creates engines only when
// all are lent out, and keeps returned ones for the next caller. Each engine holds about
// 55 MB, and recognition is CPU-bound, so at most max_engines exist at once (by default
// one per core, at most five); further callers wait for one to come back.
//
// Tesseract's OpenMP threads would fight the callers' own threads: the host sets
// OMP_THREAD_LIMIT=1 before this library is loaded (libgomp reads it only then).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/content_extractor/memory_budget.h"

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
  // picture_memory_bytes: the budget shared by every picture being decoded and read.
  explicit OcrEnginePool(std::size_t max_engines = default_engine_count(),
                         std::uint64_t picture_memory_bytes = kDefaultPictureMemoryBytes);
  ~OcrEnginePool();
  OcrEnginePool(const OcrEnginePool&) = delete;
  OcrEnginePool& operator=(const OcrEnginePool&) = delete;

  // Safe to call from many threads at once. dpi is the image's resolution (0: unknown).
  OcrOutcome recognise(Pix* image, int dpi);

  // Readers reserve the memory of a picture here before they decode or render it.
  MemoryBudget& picture_memory() { return picture_memory_; }
  // And the bytes of a picture's file before they read it: a budget of its own, so that a
  // reader holding its file's bytes while it waits for picture memory blocks no one who
  // holds picture memory.
  MemoryBudget& file_memory() { return file_memory_; }

  static std::size_t default_engine_count();
  static constexpr std::uint64_t kDefaultPictureMemoryBytes = std::uint64_t{512} << 20;
  static constexpr std::uint64_t kPictureFileBytes = std::uint64_t{128} << 20;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> borrow_engine(std::string& error);
  void return_engine(std::unique_ptr<tesseract::TessBaseAPI> engine);

  const std::size_t max_engines_;
  MemoryBudget picture_memory_;
  MemoryBudget file_memory_{kPictureFileBytes};
  std::mutex mutex_;
  std::condition_variable engine_returned_;
  std::size_t engines_ = 0;  // idle and lent out
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle_;
};

}  // namespace content_extraction
