#pragma once

#include <string>
#include <string_view>

// Bytes from text where "<xx>" stands for the byte of hex value xx: Hex("\"<ff>\"").
inline std::string Hex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && i + 3 < text.size() && text[i + 3] == '>') {
      out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Bytes shown as "<xx>" where they are not printable ASCII, for failure messages.
inline std::string ShowBytes(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '<') {
      out += c;
    } else {
      out += '<';
      out += digits[b >> 4];
      out += digits[b & 15];
      out += '>';
    }
  }
  return out;
}
