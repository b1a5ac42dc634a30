// The JSON plain bytes: those a JSON string takes as they are with no look at
// UTF-8, 0x20 to 0x7F but '"' and '\'. Every test of the class is one of the
// forms here: a byte, 16 bytes (SSE2) and 32 bytes (AVX2, where simdWidth() says
// kAvx2); each gives the same answer for every byte.
//
// Layer: output, above records. Pure functions of their bytes: no state, no
// fatal status.
#ifndef KIROLANE_OUTPUT_JSON_BYTES_H_
#define KIROLANE_OUTPUT_JSON_BYTES_H_

#include "base/simd.h"

namespace kirolane {

/// True when JSON takes `c` as it is.
constexpr bool jsonPlainByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

#if defined(KIROLANE_SSE2)
/// One bit (bit i for p[i]) for each of the 16 bytes at p that is not plain.
[[gnu::always_inline]] inline unsigned jsonSpecialBits16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // As signed bytes, those of 0x80 and above are below 0x20 too.
  const __m128i hit = _mm_or_si128(
      _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

#if defined(KIROLANE_AVX2)
/// jsonSpecialBits16 for the 32 bytes at p.
__attribute__((target("avx2"))) inline unsigned jsonSpecialBits32(const char* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hit =
      _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v),
                      _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')),
                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}
#endif

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_JSON_BYTES_H_
