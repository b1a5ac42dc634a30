// The double-quote kernels: copying text with each double quote made an
// apostrophe (or kept), and telling whether it held one. Every place that makes
// a text's quotes apostrophes (a value gathered, a held text written, a header
// name) copies it here, in one of three widths: words of 4 or 8 bytes (SWAR),
// SSE2 vectors of 16 and AVX2 vectors of 32 (chosen by simdWidth()).
//
// Layer: base. Pure functions of their bytes: no table, no state, no fatal
// status. Every width gives the same bytes for every input.
#ifndef KIROLANE_BASE_QUOTE_KERNELS_H_
#define KIROLANE_BASE_QUOTE_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/simd.h"

namespace kirolane {

/// What a double quote becomes: XOR with this makes '"' a '\''.
inline constexpr unsigned char kQuoteToApostrophe = '"' ^ '\'';

/// 0x80 in each byte of w that is a double quote, 0 elsewhere. A byte is a quote
/// when it is zero after the XOR with quotes; the zero test is exact per byte (no
/// carry crosses a byte: each sum stays below 0x100).
template <typename Word>
Word swarQuoteBits(Word w) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;  // 0x0101...
  constexpr Word kLow7 = kOnes * 0x7F;
  const Word t = w ^ (kOnes * static_cast<unsigned char>('"'));
  return static_cast<Word>(~(((t & kLow7) + kLow7) | t | kLow7));
}

/// Copies n bytes from in to out (overlapping words of sizeof(Word), the last one
/// ending at n), quotes made apostrophes unless kKeep; returns whether a quote was
/// there. REQUIRES: sizeof(Word) <= n <= 2 * sizeof(Word).
template <typename Word, bool kKeep>
bool copyTwoWords(char* out, const char* in, std::size_t n) {
  Word a;
  Word b;
  std::memcpy(&a, in, sizeof a);
  std::memcpy(&b, in + n - sizeof b, sizeof b);
  const Word qa = swarQuoteBits(a);
  const Word qb = swarQuoteBits(b);
  if constexpr (!kKeep) {
    a ^= static_cast<Word>((qa >> 7) * kQuoteToApostrophe);
    b ^= static_cast<Word>((qb >> 7) * kQuoteToApostrophe);
  }
  std::memcpy(out, &a, sizeof a);
  std::memcpy(out + n - sizeof b, &b, sizeof b);
  return (qa | qb) != 0;
}

#if defined(KIROLANE_SSE2)
/// One group of 16 at `i`: copied, its quotes made apostrophes unless kKeep, and
/// the quotes it held added to `seen`.
template <bool kKeep>
[[gnu::always_inline]] inline void sse2QuoteGroup(char* out, const char* in, std::size_t i,
                                                  __m128i& seen) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
  const __m128i q = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  seen = _mm_or_si128(seen, q);
  if constexpr (!kKeep) v = _mm_xor_si128(v, _mm_and_si128(q, _mm_set1_epi8(kQuoteToApostrophe)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
}
#endif

/// Copies n bytes exactly, double quotes made apostrophes unless kKeep, and
/// returns whether the text held a double quote (so that a writer looks for them
/// only where there are some). A text of 16 bytes or more goes in groups of 16
/// (with SSE2 one vector, without two words of 8), the last group overlapping the
/// one before it; a shorter one in two overlapping words of 8 or 4 bytes, or byte
/// by byte below 4. Nothing past in + n is read and nothing past out + n written.
/// `out` may be `in` (a copy in place), not another place within the text.
template <bool kKeep>
[[gnu::always_inline]] inline bool copyText(char* out, const char* in, std::size_t n) {
#if defined(KIROLANE_SSE2)
  if (n >= 16) {
    __m128i seen = _mm_setzero_si128();
    for (std::size_t i = 0; i + 16 < n; i += 16) sse2QuoteGroup<kKeep>(out, in, i, seen);
    sse2QuoteGroup<kKeep>(out, in, n - 16, seen);
    return _mm_movemask_epi8(seen) != 0;
  }
#endif
  if (n > 16) {  // reached only without SSE2
    bool any = false;
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      any = copyTwoWords<std::uint64_t, kKeep>(out + i, in + i, 16) || any;
    }
    return copyTwoWords<std::uint64_t, kKeep>(out + n - 16, in + n - 16, 16) || any;
  }
  if (n >= 8) return copyTwoWords<std::uint64_t, kKeep>(out, in, n);
  if (n >= 4) return copyTwoWords<std::uint32_t, kKeep>(out, in, n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool q = in[i] == '"';
    any = any || q;
    out[i] = (q && !kKeep) ? '\'' : in[i];
  }
  return any;
}

/// Calls put(piece) with the pieces of `text` in order, up to 256 bytes each,
/// their double quotes made apostrophes: for a writer without room to lend.
template <class Put>
void forEachConvertedPiece(std::string_view text, Put&& put) {
  char piece[256];
  while (!text.empty()) {
    const std::size_t m = text.size() < sizeof piece ? text.size() : sizeof piece;
    copyText<false>(piece, text.data(), m);
    put(std::string_view(piece, m));
    text.remove_prefix(m);
  }
}

// The group kernels: n bytes copied with their quotes made apostrophes in whole
// groups, so that up to a group less one byte past the text is read and written
// (for a text in a buffer padded past its data, written into room that what
// comes next overwrites). Each is a class with one static convert(out, in, n),
// for the span writer's template.

#if defined(KIROLANE_SSE2)
/// Groups of 16: up to 15 bytes read and written past the text.
struct Sse2Groups {
  static constexpr std::size_t kGroup = 16;
  [[gnu::always_inline]] static void convert(char* out, const char* in, std::size_t n) {
    __m128i seen = _mm_setzero_si128();  // not asked for: the compiler drops it
    for (std::size_t i = 0; i < n; i += 16) sse2QuoteGroup<false>(out, in, i, seen);
  }
};
#endif

#if defined(KIROLANE_AVX2)
/// Groups of 32: up to 31 bytes read and written past the text. Runs only where
/// simdWidth() is kAvx2.
struct Avx2Groups {
  static constexpr std::size_t kGroup = 32;
  __attribute__((target("avx2"))) static void convert(char* out, const char* in, std::size_t n) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i toApostrophe = _mm256_set1_epi8(kQuoteToApostrophe);
    for (std::size_t i = 0; i < n; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      const __m256i q = _mm256_cmpeq_epi8(v, quote);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_xor_si256(v, _mm256_and_si256(q, toApostrophe)));
    }
  }
};
#endif

/// The widest group kernel this process runs (simdWidth()): 32, 16, or 0 where
/// there is none (a portable build), and the exact copy must be used.
inline std::size_t quoteGroupWidth() {
  switch (simdWidth()) {
    case SimdWidth::kAvx2:
      return 32;
    case SimdWidth::kSse2:
      return 16;
    case SimdWidth::kPlain:
      break;
  }
  return 0;
}

}  // namespace kirolane

#endif  // KIROLANE_BASE_QUOTE_KERNELS_H_
