// The AI client's reading of whatever a server sends back, and the masking of secrets in
// it. Beyond not crashing: a removed secret is gone, and masking user-info is idempotent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "host/ai_client/credentials.h"
#include "host/ai_client/response_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string secret = input.ConsumeRandomLengthString(40);
  const std::string body = input.ConsumeRemainingBytesAsString();

  std::string problem;
  if (auto answer = ai_client::parse_chat_completion(body, problem)) ai_client::strip_think_blocks(*answer);
  ai_client::provider_error_message(body);
  ai_client::strip_think_blocks(body);

  if (secret.size() >= 4 && ai_client::redact_secret(body, secret, "").find(secret) != std::string::npos)
    std::abort();
  const std::string masked = ai_client::mask_url_user_info(body);
  if (ai_client::mask_url_user_info(masked) != masked) std::abort();
  ai_client::url_secrets(body);
  ai_client::checked_api_key(secret);
  return 0;
}
