#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "utf8.h"

// The text of accepted JSON string content as code points, decoded here independently of the
// code under test: escapes and UTF-8 become UTF-16 units, pairs are joined, and a unit left
// unpaired becomes U+FFFD (counted in loneSurrogates).
inline std::u32string StringText(std::string_view content, std::size_t& loneSurrogates) {
  auto hex = [](char c) -> std::uint32_t {
    if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
    return std::uint32_t((c | 0x20) - 'a' + 10);
  };
  std::u16string units;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  for (std::size_t i = 0; i < content.size();) {
    std::uint32_t value;
    if (content[i] == '\\') {
      const char e = content[i + 1];
      i += 2;
      switch (e) {
        case 'b':
          value = 8;
          break;
        case 'f':
          value = 12;
          break;
        case 'n':
          value = 10;
          break;
        case 'r':
          value = 13;
          break;
        case 't':
          value = 9;
          break;
        case 'u':
          value = hex(content[i]) << 12 | hex(content[i + 1]) << 8 | hex(content[i + 2]) << 4 |
                  hex(content[i + 3]);
          i += 4;
          break;
        default:
          value = std::uint8_t(e);
          break;
      }
    } else {
      const TUTF8Char c = DecodeUTF8(bytes, content.size(), i);
      value = c.Value;
      i += c.Size;
    }
    if (value >= 0x10000) {
      units += char16_t(0xD800 + ((value - 0x10000) >> 10));
      units += char16_t(0xDC00 + ((value - 0x10000) & 0x3FF));
    } else {
      units += char16_t(value);
    }
  }
  std::u32string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      text += char32_t(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      text += U'\uFFFD';
      ++loneSurrogates;
    } else {
      text += u;
    }
  }
  return text;
}
