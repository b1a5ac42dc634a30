#include "output/text_escapes.h"

#include "base/simd.h"
#include "output/json_bytes.h"
#include "platform/text_writer.h"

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

// Whether JSON takes each byte as it is with no UTF-8 check (jsonPlainByte), and
// whether a tsv value does: one load per byte where the vector scan does not
// reach.
struct PlainBytes {
  bool json[256];
  bool tsv[256];
};
constexpr PlainBytes kPlain = [] {
  PlainBytes p{};
  for (int c = 0; c < 256; ++c) {
    p.json[c] = jsonPlainByte(static_cast<unsigned char>(c));
    p.tsv[c] = c != '\t' && c != '\r' && c != '\n' && c != '\\';
  }
  return p;
}();

#if defined(KIROLANE_AVX2)
// Passes over the plain bytes of text[i, n) 32 at a time: returns the offset of
// the first byte that is not plain, or where fewer than 32 bytes are left. For
// long texts (abstracts), on processors that have AVX2.
__attribute__((target("avx2"))) std::size_t skipPlainAvx2(const unsigned char* text, std::size_t i,
                                                          std::size_t n) {
  for (; i + 32 <= n; i += 32) {
    const unsigned mask = jsonSpecialBits32(reinterpret_cast<const char*>(text + i));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  return i;
}
#endif

// The offset of the first byte of text[from, n) that is not plain (jsonPlainByte),
// n when there is none; `readable` bytes (n or more) may be read from text on.
// Inlined in putJsonText: nearly every text is short and is looked at once.
[[gnu::always_inline]] inline std::size_t nextSpecial(const unsigned char* text, std::size_t from,
                                                      std::size_t n, std::size_t readable) {
  std::size_t i = from;
#if defined(KIROLANE_SSE2)
#if defined(KIROLANE_AVX2)
  if (n - i >= 128 && simdWidth() == SimdWidth::kAvx2) i = skipPlainAvx2(text, i, n);
#endif
  auto hits = [&](std::size_t at) {
    return jsonSpecialBits16(reinterpret_cast<const char*>(text + at));
  };
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = hits(i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i >= n) return n;
  // The rest: 16 bytes from i where they may be read (the bytes past n masked
  // off), else the last 16 bytes of the text (those before i masked off).
  if (i + 16 <= readable) {
    const unsigned mask = hits(i) & ((1u << (n - i)) - 1);
    return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
  }
  if (n >= 16) {
    const unsigned mask = hits(n - 16) >> (i - (n - 16));
    return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
  }
#else
  static_cast<void>(readable);
#endif
  while (i < n && kPlain.json[text[i]]) ++i;
  return i;
}

// The offset of the first tab, CR, LF or backslash of text[from, n), n when there
// is none.
std::size_t nextTsvSpecial(const char* text, std::size_t from, std::size_t n) {
  std::size_t i = from;
#if defined(KIROLANE_SSE2)
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i backslash = _mm_set1_epi8('\\');
  auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, backslash)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = hits(i);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (i < n && n >= 16) {
    const unsigned mask = hits(n - 16) >> (i - (n - 16));
    return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
  }
#endif
  while (i < n && kPlain.tsv[static_cast<unsigned char>(text[i])]) ++i;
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
  }
  if (c >= 0xC2 && c <= 0xDF) {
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

bool putJsonText(DosWriter& out, std::string_view text, std::size_t readable) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  bool replaced = false;
  std::size_t start = 0;  // the bytes [start, i) go out as they are
  std::size_t i = nextSpecial(p, 0, n, readable);
  while (i < n) {
    const unsigned char c = p[i];
    if (c >= 0x80) {
      bool wellFormed = false;
      const std::size_t len = utf8PieceLength(text.substr(i), &wellFormed);
      if (wellFormed) {
        i = nextSpecial(p, i + len, n, readable);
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
    i = nextSpecial(p, i, n, readable);
  }
  // Most texts need no escape: moved as a whole, in a fixed block when short.
  out.putPlainReadable(text.substr(start), readable - start);
  return replaced;
}

bool putRisText(DosWriter& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  bool replaced = false;
  std::size_t start = 0;  // the bytes [start, i) go out as they are
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 1;
    if (c >= 0x80) {
      bool wellFormed = false;
      len = utf8PieceLength(text.substr(i), &wellFormed);
      if (wellFormed) {
        i += len;
        continue;
      }
      replaced = true;
    }
    out.putBytes(text.substr(start, i - start));
    out.putBytes(c >= 0x80 ? kReplacement : std::string_view(" "));
    i += len;
    start = i;
  }
  out.putBytes(text.substr(start));
  return replaced;
}

void putTsvText(DosWriter& out, std::string_view text, std::size_t readable) {
  std::size_t start = 0;
  for (std::size_t i = 0; (i = nextTsvSpecial(text.data(), i, text.size())) < text.size(); ++i) {
    const char c = text[i];
    out.putBytes(text.substr(start, i - start));
    out.putBytes(c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\\\");
    start = i + 1;
  }
  out.putPlainReadable(text.substr(start), readable - start);
}

}  // namespace kirolane
