#pragma once

#include <bit>
#include <cstdint>

// The string kernels' one machine-dependent piece: sixteen bytes classified at once, with SSE2
// where the processor has it (every x86-64, and the 32-bit Windows build), else byte by byte
// (also where ECHO_BYTEWISE_BLOCKS is defined, so that the tests can run that way too).
// Bit i of a mask stands for p[i].

#if defined(__SSE2__) && !defined(ECHO_BYTEWISE_BLOCKS)
#include <emmintrin.h>

// Whether the masks below cost a few instructions, so that a scan should try them first.
inline constexpr bool KFastBlocks = true;

// The quotation marks and reverse solidi among the sixteen bytes at p, and with controls also
// the bytes below 0x20 or above 0x7F, which as signed bytes are exactly those below 0x20.
template <bool WithControls>
inline unsigned BlockSpecials(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hits =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  if constexpr (WithControls) hits = _mm_or_si128(hits, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  return unsigned(_mm_movemask_epi8(hits));
}

// The bytes at p of least and above, unsigned.
inline unsigned BlockAtLeast(__m128i v, std::uint8_t least) {
  const __m128i bound = _mm_set1_epi8(char(least));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, bound), v)));
}

inline unsigned BlockEqual(__m128i v, std::uint8_t b) {
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(b)))));
}

// For sixteen bytes at p that begin at a character's first byte: how many of them, from the
// first, are whole characters in the shortest UTF-8 form of scalar values (ASCII included), so
// 16 or the place of a last character that goes on after the block; 0 where those bytes have
// anything else (a stray or missing continuation byte, a lead byte that no such form has, an
// overlong form, a surrogate or a value beyond U+10FFFF).
inline unsigned BlockWholeUTF8(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto high = unsigned(_mm_movemask_epi8(v));
  if (high == 0) return 16;
  const unsigned c0 = BlockAtLeast(v, 0xC0), c2 = BlockAtLeast(v, 0xC2);
  const unsigned e0 = BlockAtLeast(v, 0xE0), f0 = BlockAtLeast(v, 0xF0);
  const unsigned f5 = BlockAtLeast(v, 0xF5), a0 = BlockAtLeast(v, 0xA0);
  const unsigned x90 = BlockAtLeast(v, 0x90);
  const unsigned continuation = high & ~c0;
  const unsigned leads = c2 & ~f5;
  const unsigned long3 = e0 & ~f5;
  const unsigned long4 = f0 & ~f5;
  // A character that goes on after the block is left for the next: it begins at the last lead.
  const bool after = (leads << 1 | long3 << 2 | long4 << 3) >> 16 != 0;
  const unsigned whole = after ? unsigned(31 - std::countl_zero(leads)) : 16;
  const unsigned in = (1u << whole) - 1;
  const unsigned expected = (leads & in) << 1 | (long3 & in) << 2 | (long4 & in) << 3;
  const unsigned bad = (c0 & ~c2) | f5;
  const unsigned second = (BlockEqual(v, 0xE0) << 1 & ~a0) | (BlockEqual(v, 0xED) << 1 & a0) |
                          (BlockEqual(v, 0xF0) << 1 & ~x90) | (BlockEqual(v, 0xF4) << 1 & x90);
  return ((continuation & in) ^ expected) | ((bad | second) & in) ? 0 : whole;
}

// The bytes at p below 0x20, quotation marks and reverse solidi.
inline unsigned BlockASCIISpecials(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return BlockSpecials<true>(p) & ~unsigned(_mm_movemask_epi8(v));
}

// The bytes at p of 0xE0 and up, the leads of UTF-8 sequences of three or four bytes.
inline unsigned BlockLongLeads(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xE0))), v)));
}

// The bytes at p of 0xF0 and up, the leads of UTF-8 sequences of four bytes.
inline unsigned BlockLongerLeads(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(0xF0))), v)));
}

#else

inline constexpr bool KFastBlocks = false;

template <bool WithControls>
inline unsigned BlockSpecials(const std::uint8_t* p) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint8_t b = p[i];
    const bool hit = b == '"' || b == '\\' || (WithControls && (b < 0x20 || b >= 0x80));
    mask |= unsigned(hit) << i;
  }
  return mask;
}

inline unsigned BlockAtLeast(const std::uint8_t* p, std::uint8_t least) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned(p[i] >= least) << i;
  return mask;
}
inline unsigned BlockLongLeads(const std::uint8_t* p) {
  return BlockAtLeast(p, 0xE0);
}
inline unsigned BlockLongerLeads(const std::uint8_t* p) {
  return BlockAtLeast(p, 0xF0);
}
// Never asked for where blocks are slow.
inline unsigned BlockWholeUTF8(const std::uint8_t*) {
  return 0;
}
inline unsigned BlockASCIISpecials(const std::uint8_t*) {
  return 0;
}

#endif
