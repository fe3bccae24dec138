#pragma once

#include <cstdint>

// The string kernels' one machine-dependent piece: sixteen bytes classified at once, with SSE2
// where the processor has it (every x86-64, and the 32-bit Windows build), else byte by byte.
// Bit i of a mask stands for p[i].

#if defined(__SSE2__)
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

#endif
