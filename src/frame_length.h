#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The length field that starts every frame: 4 bytes, little-endian.

inline std::uint32_t DecodeFrameLength(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

inline std::array<char, 4> EncodeFrameLength(std::uint32_t length) {
  return {char(length & 0xFF), char((length >> 8) & 0xFF), char((length >> 16) & 0xFF),
          char((length >> 24) & 0xFF)};
}

// A whole frame: the length field, then the payload.
inline std::string Frame(std::string_view payload) {
  const std::array<char, 4> length = EncodeFrameLength(std::uint32_t(payload.size()));
  return std::string(length.data(), length.size()) + std::string(payload);
}
