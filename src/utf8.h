#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "exceptions.h"

// One character decoded from UTF-8, or why it could not be.
struct TUTF8Char {
  std::uint32_t Value;      // U+FFFD for a value above U+10FFFF
  std::uint32_t Size;       // bytes taken, 1 to 4
  TErrorCode Error;         // None, or one of the three UTF8 errors
  std::size_t ErrorPos;     // offset of the offending byte (of the lead byte for NotEnoughBytes)
  std::uint32_t SeqLength;  // 2, 3 or 4 for UTF8BadContinuation
};

// Decodes the character starting at data[pos] (pos < size). Lead bytes C0-DF, E0-EF and F0-F7
// are taken at face value, overlong forms and surrogates included; the lead byte is checked
// first, then that enough bytes remain, then each continuation byte in order.
inline TUTF8Char DecodeUTF8(const std::uint8_t* data, std::size_t size, std::size_t pos) {
  const std::uint8_t lead = data[pos];
  if (lead < 0x80) return {lead, 1, TErrorCode::None, 0, 0};
  std::uint32_t length;
  std::uint32_t value;
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    value = lead & 0x07u;
  } else {
    return {0, 1, TErrorCode::UTF8BadLeadByte, pos, 0};
  }
  if (size - pos < length) return {0, 1, TErrorCode::UTF8NotEnoughBytes, pos, 0};
  for (std::uint32_t i = 1; i < length; ++i) {
    const std::uint8_t next = data[pos + i];
    if ((next & 0xC0) != 0x80) return {0, 1, TErrorCode::UTF8BadContinuation, pos + i, length};
    value = (value << 6) | (next & 0x3Fu);
  }
  if (value > 0x10FFFF) value = 0xFFFD;
  return {value, length, TErrorCode::None, 0, 0};
}

// Whether a decoded character was written in the shortest UTF-8 form of a scalar value: not
// overlong, not a surrogate, not beyond U+10FFFF (which decodes to U+FFFD in four bytes).
inline bool IsShortestUTF8(const TUTF8Char& c) {
  switch (c.Size) {
    case 1:
      return true;
    case 2:
      return c.Value >= 0x80;
    case 3:
      return c.Value >= 0x800 && (c.Value < 0xD800 || c.Value > 0xDFFF);
    default:
      return c.Value >= 0x10000;
  }
}

// Appends the shortest UTF-8 form of a code point (at most U+10FFFF, surrogates excluded) to
// a std::string, or anything else with its append(data, size) and += char.
template <class TOut>
inline void AppendUTF8(TOut& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    const char bytes[2] = {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
    out.append(bytes, 2);
  } else if (cp < 0x10000) {
    const char bytes[3] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)),
                           char(0x80 | (cp & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)),
                           char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
    out.append(bytes, 4);
  }
}
