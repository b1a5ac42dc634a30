// Which vector instructions the program's fast paths may use.
//
// Layer: base. Macros only: no table, no fatal status.
//
// KIROLANE_SSE2 is defined when the compiler targets SSE2 and the build is not a
// portable one (-DKIROLANE_PORTABLE=ON defines KIROLANE_PORTABLE); code that uses
// SSE2 or AVX2 tests it and keeps a plain form for when it is not defined. Both
// forms give the same bytes for every input.
#ifndef KIROLANE_BASE_SIMD_H_
#define KIROLANE_BASE_SIMD_H_

#if defined(__SSE2__) && !defined(KIROLANE_PORTABLE)
#define KIROLANE_SSE2 1
#endif

#endif  // KIROLANE_BASE_SIMD_H_
