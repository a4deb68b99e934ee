#include "host/content_extractor/ocr_engine_pool.h"

#include "host/content_extractor/blank_text.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>


namespace content_extraction {
namespace {

// Engines kept for reuse; more may be lent out at busy times, the rest are freed.
constexpr std::size_t kMaxIdleEngines = 16;
constexpr int kAssumedDpi = 300;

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

OcrEnginePool::OcrEnginePool() = default;
OcrEnginePool::~OcrEnginePool() = default;

std::unique_ptr<tesseract::TessBaseAPI> OcrEnginePool::borrow_engine(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto engine = std::move(idle_.back());
      idle_.pop_back();
      return engine;
    }
  }
  return start_engine(error);  // outside the lock: loading takes a while
}

void OcrEnginePool::return_engine(std::unique_ptr<tesseract::TessBaseAPI> engine) {
  engine->Clear();
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleEngines) idle_.push_back(std::move(engine));
}

OcrOutcome OcrEnginePool::recognise(Pix* image, int dpi) {
  OcrOutcome outcome;
  auto engine = borrow_engine(outcome.error);
  if (!engine) return outcome;
  engine->SetImage(image);
  engine->SetSourceResolution(dpi >= 70 ? dpi : kAssumedDpi);
  std::unique_ptr<char[]> text(engine->GetUTF8Text());
  if (text) {
    outcome.text = remove_blanks_between_cjk(text.get());
  } else {
    outcome.error = "OCR failed on the image";
  }
  return_engine(std::move(engine));
  return outcome;
}

}  // namespace content_extraction
