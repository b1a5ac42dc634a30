#include "records/text_escapes.h"

#include "base/simd.h"
#include "platform/dos_text.h"

#if defined(KIROLANE_SSE2)
#include <emmintrin.h>
#endif

namespace kirolane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The escape of an ASCII byte that JSON does not take as it is.
std::string_view jsonEscapeOf(unsigned char c, char (&buf)[6]) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      buf[0] = '\\';
      buf[1] = 'u';
      buf[2] = '0';
      buf[3] = '0';
      buf[4] = kHex[c >> 4];
      buf[5] = kHex[c & 0xF];
      return {buf, 6};
    }
  }
}

// True when JSON takes the byte as it is and it needs no UTF-8 check.
constexpr bool isPlainJsonByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The offset of the first byte of text[from, n) that is not plain (see
// isPlainJsonByte), n when there is none.
std::size_t nextSpecial(const unsigned char* text, std::size_t from, std::size_t n) {
  std::size_t i = from;
#if defined(KIROLANE_SSE2)
  // As signed bytes, those of 0x80 and above are below 0x20 too.
  const __m128i below = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hit =
        _mm_or_si128(_mm_cmplt_epi8(v, below),
                     _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (i < n && isPlainJsonByte(text[i])) ++i;
  return i;
}

// The length of the UTF-8 piece at the start of `bytes` (not empty): a whole
// well-formed character (*wellFormed true), or else the bytes that one U+FFFD
// stands for: the lead byte and the continuation bytes that could still have begun
// a character with it (1 to 3), the "maximal subpart" of the Unicode standard.
std::size_t utf8PieceLength(std::string_view bytes, bool* wellFormed) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char c = p[0];
  // The continuation bytes a lead byte takes, and the range of the first of them
  // (which rules out overlong forms, surrogates and code points past U+10FFFF).
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c < 0x80) {
    *wellFormed = true;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2;
    lo = 0xA0;
  } else if (c == 0xED) {
    need = 2;
    hi = 0x9F;
  } else if (c >= 0xE1 && c <= 0xEF) {
    need = 2;
  } else if (c == 0xF0) {
    need = 3;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3;
    hi = 0x8F;
  } else {
    *wellFormed = false;  // a continuation byte, C0, C1, F5 to FF
    return 1;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= bytes.size() || p[k] < lo || p[k] > hi) {
      *wellFormed = false;
      return k;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  *wellFormed = true;
  return need + 1;
}

}  // namespace

bool putJsonText(DosWriter& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  bool replaced = false;
  std::size_t start = 0;  // the bytes [start, i) go out as they are
  std::size_t i = nextSpecial(p, 0, n);
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      bool wellFormed = false;
      const std::size_t len = utf8PieceLength(text.substr(i), &wellFormed);
      if (wellFormed) {
        i = nextSpecial(p, i + len, n);
        continue;
      }
      out.putBytes(text.substr(start, i - start));
      out.putBytes(kReplacement);
      replaced = true;
      i += len;
    } else {
      out.putBytes(text.substr(start, i - start));
      char buf[6];
      out.putBytes(jsonEscapeOf(c, buf));
      ++i;
    }
    start = i;
    i = nextSpecial(p, i, n);
  }
  out.putBytes(text.substr(start));
  return replaced;
}

void putTsvText(DosWriter& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\t' && c != '\r' && c != '\n' && c != '\\') continue;
    out.putBytes(text.substr(start, i - start));
    out.putBytes(c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\\\");
    start = i + 1;
  }
  out.putBytes(text.substr(start));
}

}  // namespace kirolane
