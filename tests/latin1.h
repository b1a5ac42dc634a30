// Latin-1 text made UTF-8 the plain way, for the tests to compute what the
// reader's conversion must give: each byte is the code point of its value.
#ifndef KIROLANE_TESTS_LATIN1_H_
#define KIROLANE_TESTS_LATIN1_H_

#include <string>
#include <string_view>

namespace testing_support {

inline std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace testing_support

#endif  // KIROLANE_TESTS_LATIN1_H_
