#include "host/content_extractor/ocr_engine_pool.h"

#include "host/content_extractor/blank_text.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <thread>


namespace content_extraction {
namespace {

// With English and Chinese loaded an engine at work holds about 55-60 MB: five keep eight busy
// threads under 400 MB while still outpacing one Tesseract process per file.
constexpr std::size_t kMostDefaultEngines = 5;
constexpr int kAssumedDpi = 300;
// The longest one picture is read: a page of text takes a few seconds, and a classification
// needs only its first words, while a photo or noise that looks like text everywhere could
// keep an engine for minutes. What was recognised by then is the text.
constexpr int kRecognitionDeadlineMs = 10000;

std::unique_ptr<tesseract::TessBaseAPI> start_engine(std::string& error) {
  // Tesseract's diagnostics would otherwise go to the host's stderr.
  const std::vector<std::string> names = {"debug_file"};
  const std::vector<std::string> values = {"/dev/null"};
  for (const char* languages : {"eng+chi_sim", "eng"}) {
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    if (engine->Init(nullptr, languages, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values,
                     false) == 0) {
      return engine;
    }
  }
  error = "OCR engine unavailable: Tesseract language data not found";
  return nullptr;
}

}  // namespace

std::size_t OcrEnginePool::default_engine_count() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostDefaultEngines);
}

OcrEnginePool::OcrEnginePool(std::size_t max_engines, std::uint64_t picture_memory_bytes)
    : max_engines_(std::max<std::size_t>(max_engines, 1)), picture_memory_(picture_memory_bytes) {}
OcrEnginePool::~OcrEnginePool() = default;

std::unique_ptr<tesseract::TessBaseAPI> OcrEnginePool::borrow_engine(std::string& error) {
  {
    std::unique_lock lock(mutex_);
    engine_returned_.wait(lock, [&] { return !idle_.empty() || engines_ < max_engines_; });
    if (!idle_.empty()) {
      auto engine = std::move(idle_.back());
      idle_.pop_back();
      return engine;
    }
    ++engines_;  // a place for the engine started below
  }
  auto engine = start_engine(error);  // outside the lock: loading takes a while
  if (!engine) {
    std::lock_guard lock(mutex_);
    --engines_;
    engine_returned_.notify_one();
  }
  return engine;
}

void OcrEnginePool::return_engine(std::unique_ptr<tesseract::TessBaseAPI> engine) {
  engine->Clear();
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(engine));
  }
  engine_returned_.notify_one();
}

OcrOutcome OcrEnginePool::recognise(Pix* image, int dpi) {
  OcrOutcome outcome;
  auto engine = borrow_engine(outcome.error);
  if (!engine) return outcome;
  // The engine goes back even when Tesseract throws (it may, on allocation failure), or
  // its place in the pool would be lost for good.
  struct Lender {
    OcrEnginePool& pool;
    std::unique_ptr<tesseract::TessBaseAPI>& engine;
    ~Lender() { pool.return_engine(std::move(engine)); }
  } lender{*this, engine};
  engine->SetImage(image);
  engine->SetSourceResolution(dpi >= 70 ? dpi : kAssumedDpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(kRecognitionDeadlineMs);
  engine->Recognize(&monitor);  // past the deadline it stops, keeping the words read so far
  std::unique_ptr<char[]> text(engine->GetUTF8Text());
  if (text) {
    outcome.text = remove_blanks_between_cjk(text.get());
  } else {
    outcome.error = "OCR failed on the image";
  }
  return outcome;
}

}  // namespace content_extraction
