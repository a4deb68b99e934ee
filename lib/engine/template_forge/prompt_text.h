#pragma once
// Assembling prompt texts from pieces (internal to the builders).
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace template_forge {

// The pieces one after another, with no separator of its own.
inline std::string Concat(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// The parts with `separator` between neighbours; an empty list gives an empty text.
inline std::string JoinTexts(std::span<const std::string> parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

}  // namespace template_forge
