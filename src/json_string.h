#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// String content is the text between a JSON string's quotation marks, as the reader accepted
// it: plain ASCII, escapes, and UTF-8 sequences whose value is not a quotation mark, reverse
// solidus or control character.

// The first byte in [p, end) that is a quotation mark, reverse solidus, control byte or
// non-ASCII byte; end if there is none.
const std::uint8_t* FindStringSpecial(const std::uint8_t* p, const std::uint8_t* end);

// The first quotation mark or reverse solidus in [p, end); end if there is none.
const std::uint8_t* FindQuoteOrBackslash(const std::uint8_t* p, const std::uint8_t* end);

// Whether b is a hexadecimal digit.
inline bool IsHexDigit(std::uint8_t b) {
  return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'f');
}

// One character of accepted string content.
struct TStringChar {
  std::uint32_t Value;  // a UTF-16 unit (lone surrogates included) or a code point >= U+10000
  std::uint32_t Size;   // bytes of content it took
};

// Decodes the character at p in accepted string content, resolving an escape.
TStringChar DecodeStringChar(const std::uint8_t* p, const std::uint8_t* end);

// Whether accepted string content, with its escapes resolved, is exactly the ASCII text name.
bool StringContentEquals(std::string_view content, std::string_view name);

// Appends accepted string content as reply string content: escapes resolved, then quotation
// mark, reverse solidus and controls escaped; surrogate pairs joined, lone surrogates U+FFFD.
// With shortestUTF8 (all the content's UTF-8 is in the shortest form of scalar values), the
// bytes between escapes are copied as they are instead of decoded.
void AppendEscapedStringContent(std::string& out, std::string_view content,
                                bool shortestUTF8 = false);

// Writes the same at out, which may be content.data() or any place before it: the reply form
// is never longer than the content, character by character, so no write overtakes the reading.
// Returns the number of bytes written.
std::size_t EscapeStringContentInPlace(char* out, std::string_view content,
                                       bool shortestUTF8 = false);

// Appends accepted string content as UTF-8 text: escapes resolved, surrogate pairs joined, lone
// surrogates and values beyond U+10FFFF as U+FFFD. Returns how many lone surrogates it met.
std::size_t AppendDecodedStringContent(std::string& out, std::string_view content);

// Appends UTF-8 text as reply string content.
void AppendEscapedText(std::string& out, std::string_view text);
