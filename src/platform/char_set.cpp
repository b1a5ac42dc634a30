#include "platform/char_set.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "base/simd.h"

namespace kirolane {

namespace {

// The names iconv knows the sets by, in the order of Encoding (glibc's and
// musl's iconv both take these).
constexpr const char* kIconvNames[] = {"UTF-8", "LATIN1", "CP1252", "CP437", "CP850"};

constexpr std::array<char, 4> kReplacement = {'\xEF', '\xBF', '\xBD', '\0'};

}  // namespace

bool ToUtf8::setUp(Encoding encoding) {
  replaced_ = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    utf8_[b] = kReplacement;
    len_[b] = 3;
    refused_[b] = true;
  }
  iconv_t cd = ::iconv_open("UTF-8", kIconvNames[static_cast<std::size_t>(encoding)]);
  // iconv_open says it failed with (iconv_t)-1, its interface's value.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;  // NOLINT(performance-no-int-to-ptr)
  for (std::size_t b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    std::array<char, 8> out{};
    char* inp = &in;
    std::size_t inLeft = 1;
    char* outp = out.data();
    std::size_t outLeft = out.size();
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state
    if (::iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) continue;
    const std::size_t n = static_cast<std::size_t>(outp - out.data());
    if (n == 0 || n > kMaxGrowth) continue;  // no character, or none this table holds
    std::memcpy(utf8_[b].data(), out.data(), n);
    for (std::size_t k = n; k < 4; ++k) utf8_[b][k] = '\0';
    len_[b] = static_cast<std::uint8_t>(n);
    refused_[b] = false;
  }
  ::iconv_close(cd);
  asciiKept_ = true;
  for (std::size_t b = 0; b < 0x80; ++b) {
    asciiKept_ = asciiKept_ && len_[b] == 1 && utf8_[b][0] == static_cast<char>(b);
  }
  return true;
}

std::size_t ToUtf8::convert(std::string_view raw, char* dst) {
  char* p = dst;
  const char* in = raw.data();
  const char* const end = in + raw.size();
  while (in < end) {
    // Most of a download is ASCII, which every set keeps as it is: eight bytes
    // below 0x80 are copied at once.
    if (asciiKept_) {
      while (end - in >= 8) {
        std::uint64_t w;
        std::memcpy(&w, in, sizeof w);
        if ((w & 0x8080808080808080ull) != 0) break;
        std::memcpy(p, &w, sizeof w);
        p += 8;
        in += 8;
      }
    }
    const char* const stop = end - in > 8 ? in + 8 : end;
    for (; in < stop; ++in) {
      const auto b = static_cast<unsigned char>(*in);
      std::memcpy(p, utf8_[b].data(), 4);
      p += len_[b];
      replaced_ += refused_[b] ? 1 : 0;
    }
  }
  return static_cast<std::size_t>(p - dst);
}

namespace {

// The length of the character whose first byte is at q, when it is well-formed and
// whole before `end`; 0 when it is not UTF-8; -1 when `end` cuts it off (what
// stands before `end` may begin a character).
int characterAt(const char* q, const char* end) {
  const auto b = static_cast<unsigned char>(q[0]);
  unsigned char lo = 0x80, hi = 0xBF;
  std::ptrdiff_t need = 0;
  if (b < 0xC2) return 0;  // a continuation byte first, or an overlong C0, C1
  if (b <= 0xDF) {
    need = 1;
  } else if (b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong form
    if (b == 0xED) hi = 0x9F;  // no surrogate
  } else if (b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;  // no overlong form
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (end - q <= need) return -1;
  const auto c1 = static_cast<unsigned char>(q[1]);
  if (c1 < lo || c1 > hi) return 0;
  for (std::ptrdiff_t k = 2; k <= need; ++k) {
    if ((static_cast<unsigned char>(q[k]) & 0xC0) != 0x80) return 0;
  }
  return static_cast<int>(need + 1);
}

// In 64-byte windows, from p on, as long as one fits before `end`, whole
// characters: a window without a byte above 0x7F is passed over in a few
// instructions, and in the others only those bytes are looked at, a character at
// a time. Returns where it stopped (at a character that a window's end or `end`
// cuts, or before the last window); *bad when a byte is not UTF-8.
template <typename HighMask>
inline const char* windowsOf(const char* p, const char* end, bool* bad, HighMask highMask) {
  while (end - p >= 64) {
    std::uint64_t high = highMask(p);
    if (high == 0) {
      p += 64;
      continue;
    }
    const char* next = p + 64;
    while (high != 0) {
      const int at = std::countr_zero(high);
      const int len = characterAt(p + at, end);
      if (len == 0) {
        *bad = true;
        return p + at;
      }
      if (len < 0) return p + at;  // cut off by the end: the byte-wise check takes it
      if (at + len >= 64) {
        next = p + at + len;
        break;
      }
      high &= ~std::uint64_t{0} << (at + len);
    }
    p = next;
  }
  return p;
}

#if defined(KIROLANE_SSE2)
const char* wholeCharactersSse2(const char* p, const char* end, bool* bad) {
  return windowsOf(p, end, bad, [](const char* q) -> std::uint64_t {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
    const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) return 0;
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v0))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v1))) << 16 |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v2))) << 32 |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(v3))) << 48;
  });
}
#endif

#if !defined(KIROLANE_SSE2)
const char* wholeCharactersPlain(const char* p, const char* end, bool* bad) {
  return windowsOf(p, end, bad, [](const char* q) -> std::uint64_t {
    std::uint64_t w[8];
    std::memcpy(w, q, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & 0x8080808080808080ull) == 0) {
      return 0;
    }
    std::uint64_t high = 0;
    for (int i = 0; i < 64; ++i) {
      high |= static_cast<std::uint64_t>(static_cast<unsigned char>(q[i]) >> 7) << i;
    }
    return high;
  });
}
#endif

const char* wholeCharacters(const char* p, const char* end, bool* bad) {
#if defined(KIROLANE_SSE2)
  return wholeCharactersSse2(p, end, bad);
#else
  return wholeCharactersPlain(p, end, bad);
#endif
}

}  // namespace

void Utf8Check::feed(const char* p, std::size_t n) {
  const char* const end = p + n;
  if (bad_) return;
  if (need_ == 0) {
    p = wholeCharacters(p, end, &bad_);
    if (bad_) return;
  }
  while (p < end && !bad_) {
    if (need_ == 0) {
      // ASCII: 8 bytes at a time.
      while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        if ((w & 0x8080808080808080ull) != 0) break;
        p += 8;
      }
      if (p == end) break;
      const auto b = static_cast<unsigned char>(*p++);
      if (b < 0x80) continue;
      lo_ = 0x80;
      hi_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        if (b == 0xE0) lo_ = 0xA0;
        if (b == 0xED) hi_ = 0x9F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) lo_ = 0x90;
        if (b == 0xF4) hi_ = 0x8F;
      } else {
        bad_ = true;
      }
      continue;
    }
    const auto b = static_cast<unsigned char>(*p++);
    if (b < lo_ || b > hi_) {
      bad_ = true;
      break;
    }
    --need_;
    lo_ = 0x80;
    hi_ = 0xBF;
  }
}

}  // namespace kirolane
