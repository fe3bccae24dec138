#pragma once

#include <cstdint>
#include <string_view>

#include "utf8.h"

// Whether text is UTF-8 in shortest form, without surrogates or values past U+10FFFF.
inline bool IsStrictUTF8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    const TUTF8Char c = DecodeUTF8(bytes, text.size(), i);
    if (c.Error != TErrorCode::None || !IsShortestUTF8(c)) return false;
    i += c.Size;
  }
  return true;
}
