#include "host/ai_client/credentials.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/ai_client/ascii_text.h"

namespace ai_client {
namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

struct UserInfoSpan {
  std::size_t start;
  std::size_t size;
};

// The user-info of the URL whose "://" is at `separator`: everything before the last '@'
// of the authority, which ends at the first '/', '?', '#' or blank.
std::optional<UserInfoSpan> user_info_after(std::string_view text, std::size_t separator) {
  const std::size_t start = separator + 3;
  std::size_t end = start;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
         !is_ascii_blank(text[end]))
    ++end;
  const std::size_t at = text.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return UserInfoSpan{start, at};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// One pass: each run of overlapping secret pieces becomes one `replacement`. A run that a
// text shares with the secret and that is at least a piece long is exactly such a union.
// Runs are widened to whole UTF-8 characters. Returns whether anything was replaced.
bool replace_piece_runs(std::string& text, const std::unordered_set<std::string_view>& pieces,
                        std::string_view replacement) {
  if (text.size() < kSecretPiece) return false;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t at = 0; at + kSecretPiece <= text.size(); ++at) {
    if (pieces.count(std::string_view(text).substr(at, kSecretPiece)) == 0) continue;
    if (!runs.empty() && at <= runs.back().second)
      runs.back().second = at + kSecretPiece;
    else
      runs.emplace_back(at, at + kSecretPiece);
  }
  if (runs.empty()) return false;
  std::string kept;
  std::size_t copied = 0;
  for (auto [begin, end] : runs) {
    begin = std::max(begin, copied);
    while (begin > copied && is_utf8_continuation(text[begin])) --begin;
    while (end < text.size() && is_utf8_continuation(text[end])) ++end;
    kept.append(text, copied, begin - copied);
    kept.append(replacement);
    copied = std::max(copied, end);
  }
  kept.append(text, copied, std::string::npos);
  text = std::move(kept);
  return true;
}

std::string without_secret_pieces(std::string text, std::string_view secret, std::string_view replacement) {
  std::unordered_set<std::string_view> pieces;
  for (std::size_t at = 0; at + kSecretPiece <= secret.size(); ++at) pieces.insert(secret.substr(at, kSecretPiece));
  // A removal may join its neighbours into a new run; an inserted mask never can, since a
  // secret is tried only once per pass and the mask is not made of its pieces.
  while (replace_piece_runs(text, pieces, replacement) && replacement.empty()) {
  }
  return text;
}

}  // namespace

KeyCheck checked_api_key(std::string_view raw) {
  KeyCheck check{std::string(trim_blanks(raw)), {}};
  for (const char c : check.key) {
    if (is_control(static_cast<unsigned char>(c))) {
      check.problem =
          "api_key contains a control character (a line break or tab inside the key); "
          "copy the key again without it";
      break;
    }
  }
  return check;
}

std::string mask_url_user_info(std::string_view text) {
  std::string masked;
  std::size_t copied = 0;
  for (std::size_t separator = text.find("://"); separator != std::string_view::npos;
       separator = text.find("://", separator + 3)) {
    if (separator + 3 < copied) continue;
    const auto user_info = user_info_after(text, separator);
    if (!user_info) continue;
    masked.append(text, copied, user_info->start - copied);
    masked += "***";
    copied = user_info->start + user_info->size;
  }
  masked.append(text, copied);
  return masked;
}

std::vector<std::string> url_secrets(std::string_view url) {
  url = trim_blanks(url);
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return {};
  const auto user_info = user_info_after(url, separator);
  if (!user_info) return {};
  std::string_view secret = url.substr(user_info->start, user_info->size);
  if (const std::size_t colon = secret.find(':'); colon != std::string_view::npos) secret.remove_prefix(colon + 1);
  if (secret.empty()) return {};
  std::vector<std::string> secrets{std::string(secret)};
  if (std::string decoded = percent_decoded(secret); decoded != secret) secrets.push_back(std::move(decoded));
  return secrets;
}

std::string redact_secret(std::string text, std::string_view secret, std::string_view replacement) {
  constexpr std::size_t kShortestRedacted = 4;
  if (secret.size() < kShortestRedacted) return text;
  if (secret.size() >= kSecretPiece) return without_secret_pieces(std::move(text), secret, replacement);
  for (std::size_t at = text.find(secret); at != std::string::npos;) {
    text.replace(at, secret.size(), replacement);
    // Only a removal can join its neighbours into a new occurrence; look again across the seam.
    const std::size_t next = replacement.empty() ? (at >= secret.size() - 1 ? at - (secret.size() - 1) : 0)
                                                 : at + replacement.size();
    at = text.find(secret, next);
  }
  return text;
}

}  // namespace ai_client
