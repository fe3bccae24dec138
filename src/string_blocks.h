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

// The bytes of v of least and above, unsigned, as a vector of all-ones bytes.
inline __m128i AtLeast(__m128i v, std::uint8_t least) {
  return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(least))), v);
}

inline __m128i Equal(__m128i v, std::uint8_t b) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(char(b)));
}

inline unsigned Mask(__m128i v) {
  return unsigned(_mm_movemask_epi8(v));
}

// The leads of v that no shortest form has (C0, C1, F5 and up), and those whose next byte makes
// an overlong form (E0, F0), a surrogate (ED) or a value beyond U+10FFFF (F4); a lead at the
// block's last place is marked by what it is alone.
inline unsigned BadLeads(__m128i v) {
  const __m128i next = _mm_srli_si128(v, 1);
  const __m128i nextA0 = AtLeast(next, 0xA0), next90 = AtLeast(next, 0x90);
  const __m128i alone =
      _mm_or_si128(_mm_or_si128(Equal(v, 0xC0), Equal(v, 0xC1)), AtLeast(v, 0xF5));
  const __m128i three =
      _mm_or_si128(_mm_andnot_si128(nextA0, Equal(v, 0xE0)), _mm_and_si128(nextA0, Equal(v, 0xED)));
  const __m128i four =
      _mm_or_si128(_mm_andnot_si128(next90, Equal(v, 0xF0)), _mm_and_si128(next90, Equal(v, 0xF4)));
  return Mask(_mm_or_si128(alone, _mm_or_si128(three, four)));
}

// For sixteen bytes at p that begin at a character's first byte: how many of them, from the
// first, are whole characters in the shortest UTF-8 form of scalar values (ASCII included), so
// 16 or the place of a last lead byte, whose character may go on after the block; 0 where those
// bytes have anything else (a stray or missing continuation byte, a lead byte that no such form
// has, an overlong form, a surrogate or a value beyond U+10FFFF). Every byte of C0 and up counts
// as a lead here: one that BadLeads marks fails where it is among those bytes, and is looked at
// again as the first byte of the next block where it is not.
inline unsigned BlockWholeUTF8(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned high = Mask(v);
  if (high == 0) return 16;
  const unsigned leads = Mask(AtLeast(v, 0xC0));
  const unsigned long3 = Mask(AtLeast(v, 0xE0)), long4 = Mask(AtLeast(v, 0xF0));
  const unsigned continuation = high & ~leads;
  // A character that goes on after the block is left for the next: it begins at the last lead.
  const bool after = (leads << 1 | long3 << 2 | long4 << 3) >> 16 != 0;
  const unsigned whole = after ? unsigned(31 - std::countl_zero(leads)) : 16;
  const unsigned in = (1u << whole) - 1;
  const unsigned expected = (leads & in) << 1 | (long3 & in) << 2 | (long4 & in) << 3;
  // A lead among the first whole bytes has its next byte among the block's: the last lead is
  // never among them unless it ends before the block's end.
  return ((continuation & in) ^ expected) | (BadLeads(v) & in) ? 0 : whole;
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
