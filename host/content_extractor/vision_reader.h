#pragma once
// Reading a picture with a vision-capable chat model instead of local OCR: the picture is
// scaled down, sent inline as `image_url` content (a JPEG data URL) to an
// OpenAI-compatible service, and the model's transcription is the text.
//
// Thread safety: read() may be called from many threads at once (the transport pools its
// connections).
#include <memory>
#include <optional>
#include <string>

#include "host/content_extractor/content_extractor.h"
#include "host/content_extractor/ocr_engine_pool.h"

struct Pix;
namespace ai_client {
class HttpTransport;
}

namespace content_extraction {

struct VisionEndpoint {
  std::string api_base;
  std::string api_key;  // sent only in the Authorization header, never logged
  std::string model;
};

// The endpoint that config.image_recognition_method names: "online" (also "vision",
// "api"): the configured provider's api_base, api_key and model_name; "doubao": the url,
// key and model of doubao_info; "moonshot": Moonshot's vision model with moonshot_key.
// nullopt for local OCR ("tesseract", "ocr", anything else) or when the endpoint lacks an
// address or a model, or is the built-in model, which sees no pictures.
std::optional<VisionEndpoint> vision_endpoint_for(const ExtractorConfig& config);

// The picture as a JPEG data URL, its longer side at most max_side pixels.
std::string picture_data_url(Pix* picture, int max_side);

class VisionReader {
 public:
  VisionReader(VisionEndpoint endpoint, std::shared_ptr<ai_client::HttpTransport> transport);

  // The text the model reads in the picture, or an error that says why not (the key
  // removed from any message the provider sent back).
  OcrOutcome read(Pix* picture) const;

  const VisionEndpoint& endpoint() const { return endpoint_; }

 private:
  VisionEndpoint endpoint_;
  std::shared_ptr<ai_client::HttpTransport> transport_;
};

}  // namespace content_extraction
