#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "json_string.h"
#include "utf8.h"

// The string kernels' results worked out one character at a time, the way the reader and the
// rewriting went before they read sixteen bytes at once: the fast kernels must agree with these
// on every byte, every stop and every form.

// The escape at p, a reverse solidus: moves p past it and raises form, or to where it fails.
inline bool ReferenceEscape(const std::uint8_t*& p, const std::uint8_t* end, TStringForm& form) {
  if (end - p < 2) return false;
  switch (KEscapeLetters[p[1]].Kind) {
    case TEscapeKind::Kept:
      p += 2;
      return true;
    case TEscapeKind::Rewritten:
      p += 2;
      form = std::max(form, TStringForm::Escapes);
      return true;
    case TEscapeKind::Unicode:
      for (std::ptrdiff_t i = 2; i < 6; ++i) {
        if (p + i >= end || !IsHexDigit(p[i])) {
          p += i;
          return false;
        }
      }
      p += 6;
      form = std::max(form, TStringForm::Escapes);
      return true;
    case TEscapeKind::Invalid:
      break;
  }
  ++p;
  return false;
}

// The non-ASCII character at p: as ReferenceEscape.
inline bool ReferenceCharacter(const std::uint8_t*& p, const std::uint8_t* end, TStringForm& form) {
  const TUTF8Char c = DecodeUTF8(p, std::size_t(end - p), 0);
  if (c.Error != TErrorCode::None) return false;
  if (c.Value < 0x20 || c.Value == '"' || c.Value == '\\') return false;
  form = std::max(form, IsShortestUTF8(c) ? TStringForm::Verbatim : TStringForm::Irregular);
  p += c.Size;
  return true;
}

// ScanStringContent's answer: Form only counts where the content closed.
inline TStringScan ReferenceScan(const std::uint8_t* p, const std::uint8_t* end) {
  TStringForm form = TStringForm::Verbatim;
  for (;;) {
    if (p >= end) return {p, form, false};
    const std::uint8_t b = *p;
    if (b == '"') return {p, form, true};
    if (b < 0x20) return {p, form, false};
    if (b < 0x80 && b != '\\') {
      ++p;
      continue;
    }
    const bool read = b == '\\' ? ReferenceEscape(p, end, form) : ReferenceCharacter(p, end, form);
    if (!read) return {p, form, false};
  }
}

// Whether bytes are whole string content as the reader accepts it: followed by a quotation
// mark, they close there.
inline bool IsAcceptedContent(std::string_view bytes) {
  const std::string string = std::string(bytes) + '"';
  const auto* p = reinterpret_cast<const std::uint8_t*>(string.data());
  const TStringScan scan = ReferenceScan(p, p + string.size());
  return scan.Closed && scan.Stop == p + bytes.size();
}

// Accepted content rewritten: with escape as reply string content, else as UTF-8 text.
inline std::string ReferenceRewrite(std::string_view content, bool escape) {
  constexpr char hex[] = "0123456789abcdef";
  std::string out;
  std::uint32_t pending = 0;  // a high surrogate waiting for its low half
  const auto flush = [&] {
    if (pending != 0) AppendUTF8(out, 0xFFFD);
    pending = 0;
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  for (std::size_t i = 0; i < content.size();) {
    const TStringChar c = DecodeStringChar(bytes + i, bytes + content.size());
    i += c.Size;
    const std::uint32_t v = c.Value;
    if (v >= 0xD800 && v <= 0xDBFF) {
      flush();
      pending = v;
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      if (pending == 0) {
        AppendUTF8(out, 0xFFFD);
      } else {
        AppendUTF8(out, 0x10000 + ((pending - 0xD800) << 10) + (v - 0xDC00));
        pending = 0;
      }
    } else {
      flush();
      const auto letter = std::find_if(KShortEscapes.begin(), KShortEscapes.end(), [&](auto e) {
        return e.InReply && std::uint8_t(e.Value) == v;
      });
      if (escape && letter != KShortEscapes.end()) {
        out += '\\';
        out += letter->Letter;
      } else if (escape && v < 0x20) {
        out += "\\u00";
        out += hex[v >> 4];
        out += hex[v & 0xF];
      } else {
        AppendUTF8(out, v > 0x10FFFF ? 0xFFFD : v);
      }
    }
  }
  flush();
  return out;
}
