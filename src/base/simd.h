// Which vector instructions the program's fast paths use, decided in one place.
//
// Layer: base. No table, no fatal status.
//
// KIROLANE_SSE2 is defined when the compiler targets SSE2 and the build is not a
// portable one (-DKIROLANE_PORTABLE=ON defines KIROLANE_PORTABLE); code that uses
// SSE2 tests it and keeps a plain form for when it is not defined. Where it is
// defined, this header includes the intrinsics. KIROLANE_AVX2 is defined beside
// it where the compiler can build an AVX2 form of a single function
// (__attribute__((target("avx2"))), GCC and Clang on x86); such a form runs
// only where simdWidth() says kAvx2. Every form gives the same bytes for every
// input.
#ifndef KIROLANE_BASE_SIMD_H_
#define KIROLANE_BASE_SIMD_H_

#if defined(__SSE2__) && !defined(KIROLANE_PORTABLE)
#define KIROLANE_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KIROLANE_AVX2 1
#endif
#endif

// The intrinsics of every width the fast paths use, for each file that has one.
#if defined(KIROLANE_SSE2)
#include <immintrin.h>
#endif

namespace kirolane {

/// The widest vector instructions that a fast path may use.
enum class SimdWidth { kPlain, kSse2, kAvx2 };

/// The width this process runs, decided once, at the first call, from what the
/// build allows and what the processor has: every fast path with forms of more
/// than one width chooses by it.
inline SimdWidth simdWidth() {
  static const SimdWidth width = [] {
#if defined(KIROLANE_AVX2)
    if (__builtin_cpu_supports("avx2")) return SimdWidth::kAvx2;
#endif
#if defined(KIROLANE_SSE2)
    return SimdWidth::kSse2;
#else
    return SimdWidth::kPlain;
#endif
  }();
  return width;
}

}  // namespace kirolane

#endif  // KIROLANE_BASE_SIMD_H_
