// The double-quote kernels and the JSON plain bytes: every width and every form
// gives the bytes of the plain one-byte rule, at every length and every place.
#include "base/quote_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/simd.h"
#include "output/json_bytes.h"

namespace kirolane {
namespace {

// The texts of length n: none with a quote, then a quote at each place, then
// two (at each place and the last), then every byte a quote. The other bytes
// are the quote's neighbours in value and with the high bit set, where a word or
// vector test that is off by a bit or a carry would see a quote.
std::vector<std::string> textsOf(std::size_t n) {
  static constexpr unsigned char kFill[] = {'!', '#',  0xA2, 0x27, 0x02,
                                            'a', 0x7F, 0xFF, 0x00, 0x62};
  std::string base(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    base[i] = static_cast<char>(kFill[(i * 7 + n) % sizeof kFill]);
  std::vector<std::string> texts = {base};
  for (std::size_t q = 0; q < n; ++q) {
    std::string one = base;
    one[q] = '"';
    texts.push_back(one);
    if (n > 1) {
      one[n - 1] = '"';
      texts.push_back(one);
    }
  }
  texts.emplace_back(n, '"');
  return texts;
}

std::string plain(const std::string& text, bool keep) {
  std::string out = text;
  for (char& c : out) c = (c == '"' && !keep) ? '\'' : c;
  return out;
}

constexpr char kGuard = '\x5A';
constexpr std::size_t kPast = 64;  // padding read and written past the text

// What a group kernel writes of `text`: the text, read from a buffer padded past
// it as the reader's is.
template <class Groups>
std::string grouped(const std::string& text) {
  std::vector<char> in(text.size() + kPast, '"');
  std::memcpy(in.data(), text.data(), text.size());
  std::vector<char> out(text.size() + kPast, kGuard);
  Groups::convert(out.data(), in.data(), text.size());
  return std::string(out.data(), text.size());
}

TEST(QuoteKernels, EveryWidthIsThePlainCopyAtEveryLengthAndPlace) {
  int groupForms = 0;
  for (std::size_t n = 0; n <= 70; ++n) {
    for (const std::string& text : textsOf(n)) {
      SCOPED_TRACE("length " + std::to_string(n) + ", quotes at " + [&] {
        std::string at;
        for (std::size_t i = 0; i < n; ++i) at += text[i] == '"' ? std::to_string(i) + " " : "";
        return at;
      }());
      const bool hasQuote = text.find('"') != std::string::npos;
      // The exact copy: nothing read or written past the text.
      for (const bool keep : {false, true}) {
        std::vector<char> in(text.begin(), text.end());
        std::vector<char> out(n + 8, kGuard);
        const bool seen = keep ? copyText<true>(out.data(), in.data(), n)
                               : copyText<false>(out.data(), in.data(), n);
        EXPECT_EQ(std::string(out.data(), n), plain(text, keep)) << "keep " << keep;
        EXPECT_EQ(seen, hasQuote) << "keep " << keep;
        EXPECT_EQ(std::string(out.data() + n, 8), std::string(8, kGuard)) << "keep " << keep;
      }
      // In place, as the table reader makes a name's quotes apostrophes.
      {
        std::string inPlace = text;
        EXPECT_EQ(copyText<false>(inPlace.data(), inPlace.data(), n), hasQuote);
        EXPECT_EQ(inPlace, plain(text, false)) << "in place";
      }
      // The word forms alone, at the lengths each takes.
      if (n >= 8 && n <= 16) {
        std::string out(n, kGuard);
        const bool seen = copyTwoWords<std::uint64_t, false>(out.data(), text.data(), n);
        EXPECT_EQ(seen, hasQuote);
        EXPECT_EQ(out, plain(text, false));
      }
      if (n >= 4 && n <= 8) {
        std::string out(n, kGuard);
        const bool seen = copyTwoWords<std::uint32_t, true>(out.data(), text.data(), n);
        EXPECT_EQ(seen, hasQuote);
        EXPECT_EQ(out, text);
      }
#if defined(KIROLANE_SSE2)
      EXPECT_EQ(grouped<Sse2Groups>(text), plain(text, false)) << "SSE2 groups";
      ++groupForms;
#endif
#if defined(KIROLANE_AVX2)
      if (simdWidth() == SimdWidth::kAvx2) {
        EXPECT_EQ(grouped<Avx2Groups>(text), plain(text, false)) << "AVX2 groups";
        ++groupForms;
      }
#endif
    }
  }
  // The widest kernel the process runs is one that was held to the plain copy.
  const std::size_t width = quoteGroupWidth();
  if (width == 0) {
    EXPECT_EQ(simdWidth(), SimdWidth::kPlain);
  } else {
    EXPECT_GT(groupForms, 0);
    EXPECT_EQ(width, simdWidth() == SimdWidth::kAvx2 ? 32u : 16u);
  }
}

// A word lane is a quote only when its byte is one, whatever its neighbours: no
// carry or borrow from the lane beside it.
TEST(QuoteKernels, WordLaneSeesOnlyItsOwnByte) {
  for (int b = 0; b < 256; ++b) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      for (const unsigned char around : {0x00, 0x21, 0x22, 0x23, 0xA2, 0xFF}) {
        unsigned char bytes[8];
        std::memset(bytes, around, sizeof bytes);
        bytes[lane] = static_cast<unsigned char>(b);
        std::uint64_t w;
        std::memcpy(&w, bytes, sizeof w);
        const std::uint64_t bits = swarQuoteBits(w);
        unsigned char got[8];
        std::memcpy(got, &bits, sizeof got);
        for (std::size_t k = 0; k < 8; ++k) {
          const unsigned char want = bytes[k] == '"' ? 0x80 : 0x00;
          ASSERT_EQ(got[k], want) << "byte " << b << " in lane " << lane << " among " << +around
                                  << ", lane " << k;
        }
      }
    }
  }
}

// Each vector form of the JSON plain bytes marks exactly the bytes that the byte
// form does not take, at every lane.
TEST(JsonBytes, EveryFormMarksTheBytesTheByteFormRefuses) {
  // The class itself, at its edges.
  EXPECT_FALSE(jsonPlainByte(0x1F));
  EXPECT_TRUE(jsonPlainByte(0x20));
  EXPECT_FALSE(jsonPlainByte('"'));
  EXPECT_FALSE(jsonPlainByte('\\'));
  EXPECT_TRUE(jsonPlainByte(0x7F));
  EXPECT_FALSE(jsonPlainByte(0x80));
  EXPECT_FALSE(jsonPlainByte(0xFF));
#if defined(KIROLANE_SSE2)
  for (int b = 0; b < 256; ++b) {
    for (std::size_t lane = 0; lane < 32; ++lane) {
      char bytes[32];
      std::memset(bytes, 'a', sizeof bytes);
      bytes[lane] = static_cast<char>(b);
      const bool special = !jsonPlainByte(static_cast<unsigned char>(b));
      const unsigned want = special ? 1u << lane : 0u;
      if (lane < 16) {
        ASSERT_EQ(jsonSpecialBits16(bytes), want) << "byte " << b << " at " << lane;
      } else {
        ASSERT_EQ(jsonSpecialBits16(bytes + 16), want >> 16) << "byte " << b << " at " << lane;
      }
#if defined(KIROLANE_AVX2)
      if (simdWidth() == SimdWidth::kAvx2) {
        ASSERT_EQ(jsonSpecialBits32(bytes), want) << "byte " << b << " at " << lane;
      }
#endif
    }
  }
#endif
}

}  // namespace
}  // namespace kirolane
