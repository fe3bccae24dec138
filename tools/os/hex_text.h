#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Hexadecimal digits, the one encoder of tools/: each caller keeps its own case and layout.

enum class THexCase { Upper, Lower };

// byte as two hex digits appended to out.
inline void AppendHexByte(std::string& out, std::uint8_t byte, THexCase letters) {
  const char* const digits = letters == THexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

// byte as \xHH (upper case), the escape of the one-line reports.
inline void AppendHexEscape(std::string& out, std::uint8_t byte) {
  out += "\\x";
  AppendHexByte(out, byte, THexCase::Upper);
}

// Each byte as two hex digits, separated by separator (none: side by side).
inline std::string HexBytes(std::string_view bytes, THexCase letters,
                            std::string_view separator = {}) {
  std::string out;
  for (const char byte : bytes) {
    if (!out.empty()) out += separator;
    AppendHexByte(out, static_cast<std::uint8_t>(byte), letters);
  }
  return out;
}

// number in lower-case hex digits, at least width of them (leading zeros), no prefix.
inline std::string HexNumber(std::uint64_t number, std::size_t width) {
  std::string out;
  do {
    out.insert(out.begin(), "0123456789abcdef"[number & 15]);
    number >>= 4;
  } while (number != 0 || out.size() < width);
  return out;
}
