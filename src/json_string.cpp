#include "json_string.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "string_blocks.h"
#include "utf8.h"

namespace {

constexpr std::uint64_t KOnes = 0x0101010101010101ull;
constexpr std::uint64_t KHighs = 0x8080808080808080ull;

// The high bit set in the lowest byte of w that is below n (1 <= n <= 0x80), and perhaps in
// bytes above it. Subtracting n from every byte at once sets a byte's high bit when it was
// below n and its own high bit was clear (~w drops bytes of 0x80 and up, which are never below
// n). n <= 0x80 keeps n * KOnes free of carries between bytes. A byte below n borrows from the
// byte above it, which may then look below n too: borrows only run upward, towards higher
// addresses on a little-endian machine, so the lowest hit is always exact and the ones above
// it may not be.
constexpr std::uint64_t BytesBelow(std::uint64_t w, std::uint8_t n) {
  return (w - KOnes * n) & ~w & KHighs;
}

constexpr std::uint64_t BytesEqual(std::uint64_t w, std::uint8_t b) {
  return BytesBelow(w ^ (KOnes * b), 1);
}

// Skips sixteen-byte blocks with no quotation mark, no reverse solidus and, WithControls, no
// byte below 0x20 or above 0x7F. Returns the first such byte, or where fewer than sixteen bytes
// are left.
template <bool WithControls>
const std::uint8_t* SkipPlainBlocks(const std::uint8_t* p, const std::uint8_t* end) {
  for (; end - p >= 16; p += 16) {
    if (const unsigned mask = BlockSpecials<WithControls>(p); mask != 0) {
      return p + std::countr_zero(mask);
    }
  }
  return p;
}

// The first byte in [p, end) for which byteHit holds. With fast blocks, whole blocks go first. Then
// wordHits marks such bytes eight at a time, exactly for the lowest one only, which is all that
// is used: the first byte in memory is the word's lowest on a little-endian machine. A
// big-endian machine takes the byte loop alone, and so does the tail of fewer than eight bytes.
// (Exhaustive tests in json_string_test.cpp.)
template <bool WithControls, class TWordHits, class TByteHit>
const std::uint8_t* FindFirst(const std::uint8_t* p, const std::uint8_t* end, TWordHits wordHits,
                              TByteHit byteHit) {
  if constexpr (KFastBlocks) {
    p = SkipPlainBlocks<WithControls>(p, end);
    if (end - p >= 16) return p;  // the hit in a block (one nearer the end is found again below)
  }
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if (const std::uint64_t hits = wordHits(w); hits != 0) {
        return p + (std::countr_zero(hits) >> 3);
      }
      p += 8;
    }
  }
  for (; p < end; ++p) {
    if (byteHit(*p)) return p;
  }
  return end;
}

constexpr char KHex[] = "0123456789abcdef";

// Each ASCII character's letter in the reply's short escape, 0 for none (KShortEscapes).
constexpr std::array<char, 0x80> KReplyEscapeLetters = [] {
  std::array<char, 0x80> table{};
  for (const TShortEscape& escape : KShortEscapes) {
    if (escape.InReply) table[std::uint8_t(escape.Value)] = escape.Letter;
  }
  return table;
}();

// An ASCII character c as reply string content.
template <class TOut>
void AppendEscapedASCII(TOut& out, std::uint8_t c) {
  if (const char letter = KReplyEscapeLetters[c]; letter != 0) {
    const char escape[2] = {'\\', letter};
    out.append(escape, 2);
  } else if (c < 0x20) {
    const char escape[6] = {'\\', 'u', '0', '0', KHex[c >> 4], KHex[c & 0xF]};
    out.append(escape, 6);
  } else {
    out += char(c);
  }
}

constexpr std::uint32_t KReplacement = 0xFFFD;

bool IsHighSurrogate(std::uint32_t v) {
  return v >= 0xD800 && v <= 0xDBFF;
}
bool IsLowSurrogate(std::uint32_t v) {
  return v >= 0xDC00 && v <= 0xDFFF;
}

std::uint32_t HexValue(std::uint8_t b) {
  return b <= '9' ? std::uint32_t(b - '0') : std::uint32_t((b | 0x20) - 'a' + 10);
}

// Each byte as the lead of a character in the shortest UTF-8 form of a scalar value: the
// character's length, the range of the byte after it (which rules out overlong forms,
// surrogates and values beyond U+10FFFF) and, over the four bytes from the lead as one
// little-endian word, which bits must equal which for the third and fourth to be continuation
// bytes. Length 0 for every other byte.
struct TLead {
  std::uint8_t Length = 0;
  std::uint8_t Low = 0;   // of the second byte
  std::uint8_t Span = 0;  // of the second byte, above Low
  std::uint32_t Mask = 0;
  std::uint32_t Bits = 0;
};
constexpr std::array<TLead, 256> KLeads = [] {
  std::array<TLead, 256> table{};
  for (int b = 0xC2; b <= 0xDF; ++b) table[std::size_t(b)] = {2, 0x80, 0x3F, 0, 0};
  for (int b = 0xE0; b <= 0xEF; ++b) table[std::size_t(b)] = {3, 0x80, 0x3F, 0xC00000, 0x800000};
  table[0xE0] = {3, 0xA0, 0x1F, 0xC00000, 0x800000};
  table[0xED] = {3, 0x80, 0x1F, 0xC00000, 0x800000};
  for (int b = 0xF0; b <= 0xF4; ++b) {
    table[std::size_t(b)] = {4, 0x80, 0x3F, 0xC0C00000, 0x80800000};
  }
  table[0xF0].Low = 0x90;
  table[0xF0].Span = 0x2F;
  table[0xF4].Span = 0x0F;
  return table;
}();

// The length of the character at p (p < end) when it is in the shortest UTF-8 form of a scalar
// value of U+0080 and up, else 0: such a character decodes and encodes back to its own bytes.
// One test where four bytes are left, whatever the length.
[[gnu::always_inline]] inline std::size_t ShortestLength(const std::uint8_t* p,
                                                         const std::uint8_t* end) {
  const TLead& lead = KLeads[*p];
  const std::size_t n = lead.Length;
  if (end - p >= 4) {
    const std::uint32_t w = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                            std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    const bool second = std::uint8_t(std::uint8_t(w >> 8) - lead.Low) <= lead.Span;
    return second && (w & lead.Mask) == lead.Bits ? n : 0;
  }
  if (n == 0 || std::size_t(end - p) < n || std::uint8_t(p[1] - lead.Low) > lead.Span) return 0;
  if (n >= 3 && (p[2] & 0xC0) != 0x80) return 0;
  return n;  // four bytes are not left, so n is at most 3
}

// Each byte's value as a hexadecimal digit; every other byte has the top bit set, which
// survives the shifts and ors of FourHexDigits.
constexpr std::array<std::uint32_t, 256> KHexValues = [] {
  std::array<std::uint32_t, 256> table{};
  table.fill(0xFFFFFFFFu);
  for (std::uint32_t d = 0; d < 10; ++d) table['0' + d] = d;
  for (std::uint32_t d = 0; d < 6; ++d) table['a' + d] = table['A' + d] = 10 + d;
  return table;
}();

// The four hexadecimal digits at p as one value; the top bit set where any is not a digit.
inline std::uint32_t FourHexDigits(const std::uint8_t* p) {
  return KHexValues[p[0]] << 12 | KHexValues[p[1]] << 8 | KHexValues[p[2]] << 4 | KHexValues[p[3]];
}

}  // namespace

namespace {

// FindStringSpecial, for the kernels here to inline.
[[gnu::always_inline]] inline const std::uint8_t* NextSpecial(const std::uint8_t* p,
                                                              const std::uint8_t* end) {
  const auto special = [](std::uint8_t b) {
    return b < 0x20 || b == '"' || b == '\\' || b >= 0x80;
  };
  // Dense non-ASCII text stops here at every character: answer that case before the word loop.
  if (p < end && special(*p)) return p;
  return FindFirst<true>(
      p, end,
      [](std::uint64_t w) {
        return BytesBelow(w, 0x20) | BytesEqual(w, '"') | BytesEqual(w, '\\') | (w & KHighs);
      },
      special);
}

[[gnu::always_inline]] inline const std::uint8_t* NextQuoteOrBackslash(const std::uint8_t* p,
                                                                       const std::uint8_t* end) {
  return FindFirst<false>(
      p, end, [](std::uint64_t w) { return BytesEqual(w, '"') | BytesEqual(w, '\\'); },
      [](std::uint8_t b) { return b == '"' || b == '\\'; });
}

}  // namespace

const std::uint8_t* FindStringSpecial(const std::uint8_t* p, const std::uint8_t* end) {
  return NextSpecial(p, end);
}

const std::uint8_t* FindQuoteOrBackslash(const std::uint8_t* p, const std::uint8_t* end) {
  return NextQuoteOrBackslash(p, end);
}

namespace {

enum class TScanStep : std::uint8_t { Read, Closed, Failed };

// What ScanSpecial made of a piece of content: where the next one begins (where the content
// ends or fails, unless Read), and what the piece needs of the reply.
struct TScanned {
  const std::uint8_t* Next;
  TScanStep Step;
  TStringForm Form = TStringForm::Verbatim;
};

// The escape at p, a reverse solidus, past its fast cases (see ScanStringContent).
[[gnu::noinline]] TScanned ScanRareEscape(const std::uint8_t* p, const std::uint8_t* end) {
  if (end - p < 2) return {p, TScanStep::Failed};
  switch (KEscapeLetters[p[1]].Kind) {
    case TEscapeKind::Kept:
      return {p + 2, TScanStep::Read};
    case TEscapeKind::Rewritten:
      return {p + 2, TScanStep::Read, TStringForm::Escapes};
    case TEscapeKind::Unicode:
      for (p += 2; p < end && IsHexDigit(*p);) ++p;  // to the first byte that is no digit
      return {p, TScanStep::Failed};
    case TEscapeKind::Invalid:
      break;
  }
  return {p + 1, TScanStep::Failed};
}

// The character at p, non-ASCII and not in shortest form, or malformed.
[[gnu::noinline]] TScanned ScanRareCharacter(const std::uint8_t* p, const std::uint8_t* end) {
  const TUTF8Char c = DecodeUTF8(p, std::size_t(end - p), 0);
  if (c.Error != TErrorCode::None) return {p, TScanStep::Failed};
  // An overlong form of a character that must be escaped is not let through in disguise.
  if (c.Value < 0x20 || c.Value == '"' || c.Value == '\\') return {p, TScanStep::Failed};
  return {p + c.Size, TScanStep::Read,
          IsShortestUTF8(c) ? TStringForm::Verbatim : TStringForm::Irregular};
}

// The byte at p, one that FindStringSpecial stops at: reads its escape or character, or tells
// that the content ends or fails there. The common cases are tested here, the rest apart.
[[gnu::always_inline]] inline TScanned ScanSpecial(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t b = *p;
  if (b >= 0x80) {
    if (const std::size_t n = ShortestLength(p, end); n != 0) return {p + n, TScanStep::Read};
    return ScanRareCharacter(p, end);
  }
  if (b == '"') return {p, TScanStep::Closed};
  if (b != '\\') return {p, TScanStep::Failed};  // a raw control byte
  if (end - p >= 6) {
    const TEscapeKind kind = KEscapeLetters[p[1]].Kind;
    if (kind == TEscapeKind::Kept) return {p + 2, TScanStep::Read};
    if (kind == TEscapeKind::Unicode && FourHexDigits(p + 2) >> 31 == 0) {
      return {p + 6, TScanStep::Read, TStringForm::Escapes};
    }
  }
  return ScanRareEscape(p, end);
}

// Reads the pieces of content at the special bytes of mask, those of the sixteen-byte block
// at block from p on. Returns whether the content closed or failed there, in result; else p is
// where the content goes on after the block or after the piece that crossed its end.
[[gnu::always_inline]] inline bool ReadBlock(const std::uint8_t* block, const std::uint8_t*& p,
                                             const std::uint8_t* end, TStringForm& form,
                                             TStringScan& result) {
  unsigned mask = BlockSpecials<true>(block) & (~0u << (p - block));
  p = block + 16;
  if (mask == 0) return false;
  const unsigned longLeads = BlockLongLeads(block);
  const unsigned longerLeads = BlockLongerLeads(block);
  while (mask != 0) {
    const auto i = unsigned(std::countr_zero(mask));
    const std::uint8_t* at = block + i;
    unsigned read;
    if (*at >= 0x80 && ShortestLength(at, end) != 0) {
      // The length from the masks rather than the lead's table: the next byte to look at does
      // not wait for loads.
      read = i + 2 + (longLeads >> i & 1) + (longerLeads >> i & 1);
    } else {
      const TScanned piece = ScanSpecial(at, end);
      if (piece.Step != TScanStep::Read) {
        result = {piece.Next, form, piece.Step == TScanStep::Closed};
        return true;
      }
      form = std::max(form, piece.Form);
      read = unsigned(piece.Next - block);
    }
    if (read >= 16) {
      p = block + read;
      break;
    }
    mask &= ~0u << read;  // the bytes of what was read are no longer special
  }
  return false;
}

// As ReadBlock, for a block at p whose first whole bytes BlockWholeUTF8 found well formed: only
// its escapes, quotation marks and controls there are left to read.
[[gnu::always_inline]] inline bool ReadCheckedBlock(const std::uint8_t*& p, unsigned whole,
                                                    const std::uint8_t* end, TStringForm& form,
                                                    TStringScan& result) {
  const std::uint8_t* const block = p;
  unsigned mask = BlockASCIISpecials(block) & ((1u << whole) - 1);
  p = block + whole;
  while (mask != 0) {
    // The usual case first: an escape the reply keeps, its letter among the whole bytes.
    const auto i = unsigned(std::countr_zero(mask));
    if (block[i] == '\\' && i + 1 < whole &&
        KEscapeLetters[block[i + 1]].Kind == TEscapeKind::Kept) {
      mask &= ~0u << (i + 2);
      continue;
    }
    const TScanned piece = ScanSpecial(block + i, end);
    if (piece.Step != TScanStep::Read) {
      result = {piece.Next, form, piece.Step == TScanStep::Closed};
      return true;
    }
    form = std::max(form, piece.Form);
    const auto read = unsigned(piece.Next - block);
    if (read >= whole) {
      p = piece.Next;
      break;
    }
    mask &= ~0u << read;
  }
  return false;
}

// What is left of the content at p, fewer than sixteen bytes, read as the last block, the one
// that ends at end with the bytes before p left out.
[[gnu::always_inline]] inline TStringScan ScanLastBlock(const std::uint8_t* p,
                                                        const std::uint8_t* end, TStringForm form) {
  if (p == end) return {end, form, false};
  const std::uint8_t* const block = end - 16;
  const unsigned mask = BlockSpecials<true>(block) & (~0u << (p - block));
  if (mask == 0) return {end, form, false};
  // The usual end of a string: its closing quotation mark the first special byte.
  const std::uint8_t* const first = block + std::countr_zero(mask);
  if (*first == '"') return {first, form, true};
  TStringScan result;
  if (ReadBlock(block, p, end, form, result)) return result;
  return {end, form, false};
}

// ScanStringContent for content of sixteen bytes or more, with fast blocks. A block's mask
// serves every special byte in it: dense non-ASCII text has one every few bytes.
[[gnu::always_inline]] inline TStringScan ScanInBlocks(const std::uint8_t* p,
                                                       const std::uint8_t* end) {
  TStringForm form = TStringForm::Verbatim;
  TStringScan result;
  for (;;) {
    if (end - p < 16) return ScanLastBlock(p, end, form);
    // The next block begins where the last one's reading ended, not at its first special
    // byte: that would put the mask's bit scan before each block's loads.
    const unsigned specials = BlockSpecials<true>(p);
    if (specials == 0) {
      // A plain run, in a loop of its own; after it, the block at its first special byte.
      p = SkipPlainBlocks<true>(p + 16, end);
      continue;
    }
    if (p[std::countr_zero(specials)] == '"') return {p + std::countr_zero(specials), form, true};
    // Where the block's UTF-8 is well formed, its characters need no look one by one.
    if (const unsigned whole = BlockWholeUTF8(p); whole != 0) {
      if (ReadCheckedBlock(p, whole, end, form, result)) return result;
    } else if (ReadBlock(p, p, end, form, result)) {
      return result;
    }
  }
}

}  // namespace

TStringScan ScanStringContent(const std::uint8_t* p, const std::uint8_t* end) {
  if (KFastBlocks && end - p >= 16) return ScanInBlocks(p, end);
  TStringForm form = TStringForm::Verbatim;
  for (;;) {
    p = NextSpecial(p, end);
    if (p == end) return {p, form, false};
    const TScanned piece = ScanSpecial(p, end);
    if (piece.Step != TScanStep::Read) return {piece.Next, form, piece.Step == TScanStep::Closed};
    form = std::max(form, piece.Form);
    p = piece.Next;
  }
}

TStringChar DecodeStringChar(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t b = *p;
  if (b == '\\') {
    const TEscape escape = KEscapeLetters[p[1]];
    if (escape.Kind != TEscapeKind::Unicode) return {std::uint8_t(escape.Value), 2};
    return {(HexValue(p[2]) << 12) | (HexValue(p[3]) << 8) | (HexValue(p[4]) << 4) | HexValue(p[5]),
            6};
  }
  if (b >= 0x80) {
    const TUTF8Char c = DecodeUTF8(p, std::size_t(end - p), 0);
    return {c.Value, c.Size};
  }
  return {b, 1};
}

bool StringContentEquals(std::string_view content, std::string_view name) {
  if (content == name) return true;
  const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
  const auto* end = p + content.size();
  if (FindStringSpecial(p, end) == end) return false;  // nothing to resolve: the bytes decide
  for (char expected : name) {
    if (p == end) return false;
    const TStringChar c = DecodeStringChar(p, end);
    if (c.Value != std::uint8_t(expected)) return false;
    p += c.Size;
  }
  return p == end;
}

namespace {

// Output into a buffer of its own, or over the very content being read, behind the reading
// position.
class TContentWriter {
 public:
  // apart: out is not the content's buffer, and has room for as many bytes as the content.
  TContentWriter(char* out, const char* contentEnd, bool apart)
      : FStart(out), FPosition(out), FContentEnd(contentEnd), FApart(apart) {}
  // Copies a run of the content, data, to the output.
  void Copy(const char* data, std::size_t size) {
    // Until an escape has made the text shorter, each plain run is already where it belongs.
    if (FPosition == data) {
      FPosition += size;
      return;
    }
    // A short run goes as one block of sixteen bytes, read whole before it is written, where
    // the bytes it writes beyond the run are spare or already read.
    if (size <= 16 && FContentEnd - data >= 16 &&
        (FApart || std::size_t(data - FPosition) + size >= 16)) {
      char block[16];
      std::memcpy(block, data, 16);
      std::memcpy(FPosition, block, 16);
    } else {
      std::memmove(FPosition, data, size);
    }
    FPosition += size;
  }
  // Writes bytes from elsewhere, a few that stand for one character.
  void append(const char* data, std::size_t size) {
    std::memcpy(FPosition, data, size);
    FPosition += size;
  }
  void operator+=(char c) { *FPosition++ = c; }
  std::size_t Written() const { return std::size_t(FPosition - FStart); }

 private:
  char* FStart;
  char* FPosition;
  const char* FContentEnd;
  bool FApart;
};

// Joins surrogate pairs as they come; a half without its other half is written as U+FFFD.
template <class TOut>
class TSurrogateJoiner {
 public:
  explicit TSurrogateJoiner(TOut& out) : FOut(out) {}

  // Whether value was a surrogate, now written or held for its low half.
  bool Take(std::uint32_t value) {
    if (IsHighSurrogate(value)) {
      Flush();
      FPending = value;
      return true;
    }
    if (!IsLowSurrogate(value)) {
      Flush();
      return false;
    }
    if (FPending == 0) {
      Replace();
    } else {
      AppendUTF8(FOut, 0x10000 + ((FPending - 0xD800) << 10) + (value - 0xDC00));
      FPending = 0;
    }
    return true;
  }
  // Writes a held high surrogate, which nothing can join any more.
  void Flush() {
    if (FPending == 0) return;
    Replace();
    FPending = 0;
  }
  std::size_t Lone() const { return FLone; }

 private:
  void Replace() {
    AppendUTF8(FOut, KReplacement);
    ++FLone;
  }
  TOut& FOut;
  std::uint32_t FPending = 0;  // a high surrogate waiting for its low half
  std::size_t FLone = 0;
};

using TJoiner = TSurrogateJoiner<TContentWriter>;

// As NextSpecial (WithControls) or NextQuoteOrBackslash in content that begins at begin, with
// fast blocks a block at a time, the last one ending at end when the content has sixteen bytes.
template <bool WithControls>
[[gnu::always_inline]] inline const std::uint8_t* NextInBlocks(const std::uint8_t* p,
                                                               const std::uint8_t* end,
                                                               const std::uint8_t* begin) {
  if constexpr (KFastBlocks) {
    if (end - begin >= 16) {
      for (; end - p >= 16; p += 16) {
        if (const unsigned mask = BlockSpecials<WithControls>(p); mask != 0) {
          return p + std::countr_zero(mask);
        }
      }
      if (p == end) return end;
      const std::uint8_t* block = end - 16;
      const unsigned mask = BlockSpecials<WithControls>(block) >> unsigned(p - block);
      return mask != 0 ? p + std::countr_zero(mask) : end;
    }
  }
  return WithControls ? NextSpecial(p, end) : NextQuoteOrBackslash(p, end);
}

// Writes one character's value, an escape's or a decoded character's.
template <bool Escape>
void RewriteValue(TContentWriter& out, TJoiner& surrogates, std::uint32_t value) {
  if (surrogates.Take(value)) return;
  if (Escape && value < 0x80) {
    AppendEscapedASCII(out, std::uint8_t(value));
  } else if (!Escape && value > 0x10FFFF) {
    AppendUTF8(out, KReplacement);
  } else {
    AppendUTF8(out, value);
  }
}

// Rewrites the escape or character at p, one that the plain runs stop at; returns what follows.
// An escape the reply writes the same, and a character in shortest form, keep their bytes.
template <bool Escape>
[[gnu::always_inline]] inline const std::uint8_t* RewriteSpecial(TContentWriter& out,
                                                                 TJoiner& surrogates,
                                                                 const std::uint8_t* p,
                                                                 const std::uint8_t* end) {
  if (*p == '\\') {
    const TEscape escape = KEscapeLetters[p[1]];
    if (escape.Kind == TEscapeKind::Unicode) {
      RewriteValue<Escape>(out, surrogates, FourHexDigits(p + 2));
      return p + 6;
    }
    surrogates.Flush();
    if (Escape && escape.Kind == TEscapeKind::Kept) {
      out.Copy(reinterpret_cast<const char*>(p), 2);
    } else if (Escape) {
      AppendEscapedASCII(out, std::uint8_t(escape.Value));
    } else {
      out += escape.Value;
    }
    return p + 2;
  }
  if (*p >= 0x80) {
    if (const std::size_t n = ShortestLength(p, end); n != 0) {
      surrogates.Flush();
      out.Copy(reinterpret_cast<const char*>(p), n);
      return p + n;
    }
  }
  const TStringChar c = DecodeStringChar(p, end);
  RewriteValue<Escape>(out, surrogates, c.Value);
  return p + c.Size;
}

// Rewrites accepted string content into out: escapes resolved, surrogate pairs joined, lone
// surrogates U+FFFD; then with Escape the reply's escapes, else plain UTF-8 text, in which values
// beyond U+10FFFF are U+FFFD too. With Shortest (all the content's UTF-8 in shortest form), only
// escapes stop the plain runs. The number of lone surrogates written as U+FFFD.
template <bool Escape, bool Shortest>
std::size_t RewriteStringContent(TContentWriter& out, std::string_view content) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
  const auto* const begin = p;
  const auto* end = p + content.size();
  TJoiner surrogates(out);
  while (p < end) {
    const std::uint8_t* plain = NextInBlocks<!Shortest>(p, end, begin);
    if (plain != p) {
      surrogates.Flush();
      out.Copy(reinterpret_cast<const char*>(p), std::size_t(plain - p));
      p = plain;
      continue;
    }
    p = RewriteSpecial<Escape>(out, surrogates, p, end);
  }
  surrogates.Flush();
  return surrogates.Lone();
}

template <bool Escape>
std::size_t RewriteStringContent(TContentWriter& out, std::string_view content, bool shortestUTF8) {
  return shortestUTF8 ? RewriteStringContent<Escape, true>(out, content)
                      : RewriteStringContent<Escape, false>(out, content);
}

// Appends the rewritten content to out, which it grows by the content's size first. That is
// room enough for accepted content (and only for it), because neither rewriting writes more for
// a character than it reads: a kept escape stays two bytes and \/ becomes one; \uXXXX becomes at
// most six (\u001f), a pair four; UTF-8 of n bytes becomes at most n (an overlong form is
// shortened, a surrogate or a value beyond U+10FFFF is U+FFFD of three bytes, and a lone high
// surrogate's U+FFFD replaces its own three or six). A raw control or a malformed byte, which the
// reader refuses, would grow. A block copy writes 16 bytes only where 16 are left to read, so
// it stays within the content's size too.
template <bool Escape>
std::size_t AppendRewritten(std::string& out, std::string_view content, bool shortestUTF8) {
  const std::size_t size = out.size();
  out.resize(size + content.size());
  TContentWriter writer(out.data() + size, content.data() + content.size(), true);
  const std::size_t lone = RewriteStringContent<Escape>(writer, content, shortestUTF8);
  out.resize(size + writer.Written());
  return lone;
}

}  // namespace

void AppendEscapedStringContent(std::string& out, std::string_view content, bool shortestUTF8) {
  AppendRewritten<true>(out, content, shortestUTF8);
}

std::size_t AppendDecodedStringContent(std::string& out, std::string_view content) {
  return AppendRewritten<false>(out, content, false);
}

std::size_t EscapeStringContentInPlace(char* out, std::string_view content, bool shortestUTF8) {
  TContentWriter writer(out, content.data() + content.size(), false);
  RewriteStringContent<true>(writer, content, shortestUTF8);
  return writer.Written();
}

void AppendEscapedText(std::string& out, std::string_view text) {
  for (char c : text) {
    const auto b = std::uint8_t(c);
    if (b < 0x20 || b == '"' || b == '\\') {
      AppendEscapedASCII(out, b);
    } else {
      out += c;
    }
  }
}
