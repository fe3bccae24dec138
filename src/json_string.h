#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// String content is the text between a JSON string's quotation marks, as the reader accepted
// it: plain ASCII, escapes, and UTF-8 sequences whose value is not a quotation mark, reverse
// solidus or control character.

// How much of a string's content its reply must rewrite, from least to most.
enum class TStringForm : std::uint8_t {
  // Nothing: its only escapes are those the reply writes the same (KShortEscapes, InReply),
  // and every character is in the shortest UTF-8 form of a scalar value.
  Verbatim,
  Escapes,    // its \/ and \u escapes: all its UTF-8 is in shortest form
  Irregular,  // its UTF-8 too: overlong forms, surrogates, or beyond U+10FFFF
};

// The first byte in [p, end) that is a quotation mark, reverse solidus, control byte or
// non-ASCII byte; end if there is none.
const std::uint8_t* FindStringSpecial(const std::uint8_t* p, const std::uint8_t* end);

// The first quotation mark or reverse solidus in [p, end); end if there is none.
const std::uint8_t* FindQuoteOrBackslash(const std::uint8_t* p, const std::uint8_t* end);

// Whether b is a hexadecimal digit.
inline bool IsHexDigit(std::uint8_t b) {
  return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'f');
}

// The two-character escapes: the reader accepts these, the decoder resolves them, and the reply
// writes its characters with those marked InReply (a solidus it writes as it is).
struct TShortEscape {
  char Letter;   // after the reverse solidus
  char Value;    // the character it stands for
  bool InReply;  // whether the reply writes Value with this escape too
};
inline constexpr std::array<TShortEscape, 8> KShortEscapes{{{'"', '"', true},
                                                            {'\\', '\\', true},
                                                            {'/', '/', false},
                                                            {'b', '\b', true},
                                                            {'f', '\f', true},
                                                            {'n', '\n', true},
                                                            {'r', '\r', true},
                                                            {'t', '\t', true}}};

enum class TEscapeKind : std::uint8_t {
  Invalid,
  Kept,       // a short escape that the reply writes the same
  Rewritten,  // a short escape that the reply writes otherwise
  Unicode,    // \u and four hexadecimal digits, which the reply writes otherwise
};

struct TEscape {
  TEscapeKind Kind = TEscapeKind::Invalid;
  char Value = 0;  // for a short escape
};

// Every byte as the letter after a reverse solidus, from KShortEscapes and \u.
inline constexpr std::array<TEscape, 256> KEscapeLetters = [] {
  std::array<TEscape, 256> table{};
  for (const TShortEscape& escape : KShortEscapes) {
    table[std::uint8_t(escape.Letter)] = {
        escape.InReply ? TEscapeKind::Kept : TEscapeKind::Rewritten, escape.Value};
  }
  table['u'] = {TEscapeKind::Unicode, 0};
  return table;
}();

// Where a string's content ends, read from just after its opening quotation mark.
struct TStringScan {
  const std::uint8_t* Stop;  // the closing quotation mark, or where the content fails
  TStringForm Form;          // the most that any escape or character read needs
  bool Closed;               // whether Stop is the closing quotation mark
};

// Reads string content from p up to its closing quotation mark, checking its escapes and UTF-8.
// It fails at a raw control byte, at the end, at a reverse solidus without a letter, after it at
// a letter that is no escape, at the first byte of \u that is no hexadecimal digit, and at the
// first byte of a character that is malformed UTF-8 or stands for a quotation mark, reverse
// solidus or control (an overlong form), so that the caller can report malformed UTF-8 there.
TStringScan ScanStringContent(const std::uint8_t* p, const std::uint8_t* end);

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
