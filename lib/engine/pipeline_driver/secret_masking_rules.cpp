/*
 * Masks secrets one after another on a copy of the text, each pass working on what the earlier
 * ones left.
 */
#include "lib/engine/pipeline_driver/secret_masking_rules.h"

#include <algorithm>

namespace pipeline_driver {

std::string mask_secrets(std::string_view text, std::vector<std::string> secrets) {
  // An empty secret would match at every position, and the loop below would never end.
  std::erase_if(secrets, [](const std::string& secret) { return secret.empty(); });
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string masked(text);
  for (const std::string& secret : secrets) {
    for (size_t at = masked.find(secret); at != std::string::npos;
         at = masked.find(secret, at + kMaskedSecret.size())) {
      masked.replace(at, secret.size(), kMaskedSecret);
    }
  }
  return masked;
}

}  // namespace pipeline_driver
