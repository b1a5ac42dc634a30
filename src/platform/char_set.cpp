#include "platform/char_set.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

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
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;  // errno says why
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

void Utf8Check::feed(const char* p, std::size_t n) {
  const char* const end = p + n;
  while (p < end && !bad_) {
    if (need_ == 0) {
      // Most text is ASCII: 32 bytes below 0x80 at a time.
      while (end - p >= 32) {
        std::uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        if (((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) != 0) break;
        p += 32;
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
        if (b == 0xE0) lo_ = 0xA0;  // no overlong form
        if (b == 0xED) hi_ = 0x9F;  // no surrogate
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        if (b == 0xF0) lo_ = 0x90;  // no overlong form
        if (b == 0xF4) hi_ = 0x8F;  // nothing above U+10FFFF
      } else {
        bad_ = true;  // a continuation byte first, C0, C1, or F5 to FF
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
