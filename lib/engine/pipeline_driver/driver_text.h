#pragma once
// Plain text rules shared by every part of the driver: the pieces of a log line are joined
// without separators, and access keys are masked out of every text the driver writes (log
// lines, status lines, emitted errors), since a text that quotes a host error may carry a
// key the host put into a message. Plain C++; header-only.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pipeline_driver {

inline std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

inline constexpr std::string_view kMaskedSecret = "***";

// Replaces every occurrence of every non-empty secret with "***", longer secrets first so
// that a key containing another is masked whole.
inline std::string mask_secrets(std::string_view text, std::vector<std::string> secrets) {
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
