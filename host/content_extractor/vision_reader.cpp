/*
 * Gets the text of a picture from a remote chat model. vision_endpoint_for turns the settings into
 * an address, key and model, or into nothing when no vision service applies. A VisionReader
 * holding such an endpoint makes one POST per read(): it checks the key, has picture_data_url
 * encode the picture, sends both in a JSON request and unwraps the reply. A stage that fails ends
 * the read with empty text and a reason, so the next stage can rely on its input.
 */
#include "host/content_extractor/vision_reader.h"

#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "host/ai_client/ai_client.h"
#include "host/ai_client/credentials.h"
#include "host/ai_client/http_transport.h"
#include "host/ai_client/response_parser.h"
#include "host/content_extractor/pix_ptr.h"

namespace content_extraction {
namespace {

constexpr std::string_view kMoonshotBase = "https://api.moonshot.cn/v1";
constexpr std::string_view kMoonshotVisionModel = "moonshot-v1-8k-vision-preview";
// Vision models read text well at this size and bill by the tile; larger only costs.
constexpr int kMaxSentSide = 1600;
constexpr int kJpegQuality = 85;
constexpr std::chrono::seconds kRequestTimeout{60};
constexpr const char* kInstruction =
    "Transcribe all text in this picture exactly, line by line, in its original language. "
    "If it holds no text, describe in one sentence what it shows. Answer with the text only.";

// A missing entry reads as an empty string, which vision_endpoint_for later treats like an address
// or model left blank.
std::string value_of(const std::map<std::string, std::string>& settings, const char* name) {
  auto found = settings.find(name);
  return found == settings.end() ? "" : found->second;
}

std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, padding
  // included.
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    // Three bytes fill 24 bits, which are cut into four 6-bit digits. Bytes past the end count as
    // zero bits, and their digits become '='. The single byte 0x4D gives digits 19 and 16, so
    // "TQ==".
    std::uint32_t group = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < size) group |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < size) group |= data[i + 2];
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += i + 1 < size ? kDigits[(group >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace

std::optional<VisionEndpoint> vision_endpoint_for(const ExtractorConfig& config) {
  const std::string& method = config.image_recognition_method;
  VisionEndpoint endpoint;
  // The match is exact and case-sensitive, so "Online" falls through to the last branch.
  if (method == "online" || method == "vision" || method == "api") {
    endpoint = {config.api_base, config.api_key, config.model_name};
  } else if (method == "doubao") {
    endpoint = {value_of(config.doubao_info, "url"), value_of(config.doubao_info, "key"),
                value_of(config.doubao_info, "model")};
  } else if (method == "moonshot") {
    endpoint = {std::string(kMoonshotBase), config.moonshot_key, std::string(kMoonshotVisionModel)};
  } else {
    return std::nullopt;
  }
  // One test serves all three branches. An empty key is not refused here, since read() can send a
  // request without one.
  if (endpoint.api_base.empty() || endpoint.model.empty() || ai_client::is_builtin_address(endpoint.api_base))
    return std::nullopt;
  return endpoint;
}

std::string picture_data_url(Pix* picture, int max_side) {
  // The 32-bit form gives scaling and the JPEG writer one pixel layout, whatever the depth or
  // palette of the input. It is a separate picture, so the caller's stays unchanged.
  PixPtr colour(pixConvertTo32(picture));
  if (!colour) return "";
  int longest = std::max(pixGetWidth(colour.get()), pixGetHeight(colour.get()));
  PixPtr scaled;
  if (longest > max_side) {
    // One factor for both sides keeps the proportions: 4000 x 3000 with a limit of 1600 scales by
    // 0.4 to 1600 x 1200. Smaller pictures are never enlarged.
    float scale = static_cast<float>(max_side) / static_cast<float>(longest);
    scaled.reset(pixScale(colour.get(), scale, scale));
    if (!scaled) return "";
  }
  l_uint8* jpeg = nullptr;
  size_t size = 0;
  if (pixWriteMemJpeg(&jpeg, &size, scaled ? scaled.get() : colour.get(), kJpegQuality, 0) != 0) return "";
  std::string url = "data:image/jpeg;base64," + base64(jpeg, size);
  // The buffer comes from Leptonica's C allocation, so it is released with free, and only after
  // base64 has copied its bytes into the URL.
  std::free(jpeg);
  return url;
}

VisionReader::VisionReader(VisionEndpoint endpoint, std::shared_ptr<ai_client::HttpTransport> transport)
    : endpoint_(std::move(endpoint)), transport_(std::move(transport)) {}

OcrOutcome VisionReader::read(Pix* picture) const {
  // A key that still holds a control character after trimming could add header lines.
  const ai_client::KeyCheck checked = ai_client::checked_api_key(endpoint_.api_key);
  if (!checked.problem.empty()) return {"", checked.problem};
  // From here on the checked key is used, not endpoint_.api_key, so the header and the redaction
  // work with the same string.
  const std::string& key = checked.key;
  std::string image_url = picture_data_url(picture, kMaxSentSide);
  if (image_url.empty()) return {"", "image could not be prepared for the vision model"};
  // The explicit array() matters: nlohmann turns a brace list of pairs that start with a string
  // into an object, while the service expects a list of parts here.
  nlohmann::json content = nlohmann::json::array(
      {{{"type", "text"}, {"text", kInstruction}}, {{"type", "image_url"}, {"image_url", {{"url", image_url}}}}});
  nlohmann::json body = {{"model", endpoint_.model},
                         {"messages", nlohmann::json::array({{{"role", "user"}, {"content", content}}})},
                         {"temperature", 0}};
  ai_client::HttpRequest request;
  request.url = ai_client::chat_completions_url(endpoint_.api_base);
  request.headers = {"Content-Type: application/json", "Accept: application/json"};
  // Without a key the header is left out entirely, not sent with an empty token.
  if (!key.empty()) request.headers.push_back("Authorization: Bearer " + key);
  request.body = body.dump();
  request.timeout = kRequestTimeout;
  ai_client::HttpResponse response = transport_->post(request);
  if (response.status != ai_client::TransportStatus::kAnswered)
    return {"", response.failure_detail.empty() ? "no answer from the vision model" : response.failure_detail};
  // Any status but 200 is a failure, other 2xx codes included.
  if (response.http_status != 200) {
    std::string message = ai_client::provider_error_message(response.body);
    // The key is removed before the message is shortened. The other way round, the cut could leave
    // a piece of the key that no longer matches the whole.
    return {"", "HTTP " + std::to_string(response.http_status) + ": " +
                    ai_client::shorten_utf8(ai_client::redact_secret(message, key), 200)};
  }
  std::string problem;
  std::optional<std::string> answer = ai_client::parse_chat_completion(response.body, problem);
  if (!answer) return {"", "unreadable answer from the vision model: " + problem};
  // Emptiness is tested after the think blocks are gone, so a reply of nothing but reasoning is
  // reported as an error, not returned as blank text.
  std::string text = ai_client::redact_secret(ai_client::strip_think_blocks(*answer), key);
  if (text.empty()) return {"", "the vision model gave an empty answer"};
  return {text, ""};
}

}  // namespace content_extraction
