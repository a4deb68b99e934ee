#pragma once
// The secrets a chat client holds, its API key and any user-info in its base address, and
// the rules that keep them off the wire's header lines, out of messages and out of answers.
#include <string>
#include <string_view>
#include <vector>

namespace ai_client {

struct KeyCheck {
  std::string key;      // the key without surrounding blanks
  std::string problem;  // set when the key cannot go into a header line; never holds the key
};

// A pasted key loses its surrounding spaces, tabs and line breaks; one that still holds a
// control character (a line break inside would start a header line of its own) is refused.
KeyCheck checked_api_key(std::string_view raw);

// `text` with the user-info of every URL in it replaced by "***": "http://***@host/v1".
std::string mask_url_user_info(std::string_view text);

// The secret part of a URL's user-info, as written and percent-decoded: the password, or
// the whole user-info when it has no password (a token given as the user name).
std::vector<std::string> url_secrets(std::string_view url);

// Any run of this many bytes of a secret counts as the secret: a server that echoes a key
// cut short, or only its tail, must not get that piece through.
inline constexpr std::size_t kSecretPiece = 8;

// `text` with every occurrence of `secret` replaced, and for a secret of kSecretPiece bytes
// or more every run of kSecretPiece or more of its bytes (a run widened to whole UTF-8
// characters); keys too short to be told apart from ordinary words are left alone. A
// removal that joins the text around it into a new occurrence removes that one too.
std::string redact_secret(std::string text, std::string_view secret, std::string_view replacement = "***");

}  // namespace ai_client
