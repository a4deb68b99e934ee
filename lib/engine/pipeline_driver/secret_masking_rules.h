#pragma once
// Keeps access keys out of the texts the driver writes (log lines, status lines): a text
// that quotes a host error may carry a key the host put into a message. Plain C++.
#include <string>
#include <string_view>
#include <vector>

namespace pipeline_driver {

inline constexpr std::string_view kMaskedSecret = "***";

// Replaces every occurrence of every non-empty secret with "***", longer secrets first so
// that a key containing another is masked whole.
std::string mask_secrets(std::string_view text, std::vector<std::string> secrets);

}  // namespace pipeline_driver
