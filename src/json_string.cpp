#include "json_string.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Sixteen bytes at a time, where the processor has SSE2 (every x86-64): skips blocks with no
// quotation mark, no reverse solidus and, WithControls, no byte below 0x20 or above 0x7F, which
// as signed bytes are exactly those below 0x20. Returns the first such byte, or where fewer than
// sixteen bytes are left.
template <bool WithControls>
const std::uint8_t* SkipPlainBlocks(const std::uint8_t* p, const std::uint8_t* end) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    if constexpr (WithControls) hits = _mm_or_si128(hits, _mm_cmplt_epi8(v, space));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      return p + std::countr_zero(unsigned(mask));
    }
  }
  return p;
}
#endif

// The first byte in [p, end) for which byteHit holds. With SSE2, whole blocks go first. Then
// wordHits marks such bytes eight at a time, exactly for the lowest one only, which is all that
// is used: the first byte in memory is the word's lowest on a little-endian machine. A
// big-endian machine takes the byte loop alone, and so does the tail of fewer than eight bytes.
// (Exhaustive tests in json_string_test.cpp.)
template <bool WithControls, class TWordHits, class TByteHit>
const std::uint8_t* FindFirst(const std::uint8_t* p, const std::uint8_t* end, TWordHits wordHits,
                              TByteHit byteHit) {
#if defined(__SSE2__)
  p = SkipPlainBlocks<WithControls>(p, end);
  if (end - p >= 16) return p;  // the hit in a block (a hit nearer the end is found again below)
#endif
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

}  // namespace

const std::uint8_t* FindStringSpecial(const std::uint8_t* p, const std::uint8_t* end) {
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

const std::uint8_t* FindQuoteOrBackslash(const std::uint8_t* p, const std::uint8_t* end) {
  return FindFirst<false>(
      p, end, [](std::uint64_t w) { return BytesEqual(w, '"') | BytesEqual(w, '\\'); },
      [](std::uint8_t b) { return b == '"' || b == '\\'; });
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

// Output over the very buffer being read, behind the reading position.
class TInPlaceWriter {
 public:
  explicit TInPlaceWriter(char* position) : FStart(position), FPosition(position) {}
  void append(const char* data, std::size_t size) {
    // Until an escape has made the text shorter, each plain run is already where it belongs.
    if (FPosition != data) std::memmove(FPosition, data, size);
    FPosition += size;
  }
  void operator+=(char c) { *FPosition++ = c; }
  std::size_t Written() const { return std::size_t(FPosition - FStart); }

 private:
  char* FStart;
  char* FPosition;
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

// Rewrites accepted string content into out: escapes resolved, surrogate pairs joined, lone
// surrogates U+FFFD; then with Escape the reply's escapes, else plain UTF-8 text, in which values
// beyond U+10FFFF are U+FFFD too. The number of lone surrogates written as U+FFFD.
template <bool Escape, class TOut>
std::size_t RewriteStringContent(TOut& out, std::string_view content, bool shortestUTF8) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(content.data());
  const auto* end = p + content.size();
  TSurrogateJoiner<TOut> surrogates(out);
  while (p < end) {
    // Accepted content has no raw quotation marks or controls: with shortest-form UTF-8, only
    // escapes need a look.
    const std::uint8_t* plain =
        shortestUTF8 ? FindQuoteOrBackslash(p, end) : FindStringSpecial(p, end);
    if (plain != p) {
      surrogates.Flush();
      out.append(reinterpret_cast<const char*>(p), std::size_t(plain - p));
      p = plain;
      continue;
    }
    const TStringChar c = DecodeStringChar(p, end);
    p += c.Size;
    if (surrogates.Take(c.Value)) continue;
    if (Escape && c.Value < 0x80) {
      AppendEscapedASCII(out, std::uint8_t(c.Value));
    } else if (!Escape && c.Value > 0x10FFFF) {
      AppendUTF8(out, KReplacement);
    } else {
      AppendUTF8(out, c.Value);
    }
  }
  surrogates.Flush();
  return surrogates.Lone();
}

}  // namespace

void AppendEscapedStringContent(std::string& out, std::string_view content, bool shortestUTF8) {
  RewriteStringContent<true>(out, content, shortestUTF8);
}

std::size_t AppendDecodedStringContent(std::string& out, std::string_view content) {
  return RewriteStringContent<false>(out, content, false);
}

std::size_t EscapeStringContentInPlace(char* out, std::string_view content, bool shortestUTF8) {
  TInPlaceWriter writer(out);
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
