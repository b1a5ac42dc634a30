// Old-style downloads that tests build, shared by the tests that need them.
#ifndef KIROLANE_TESTS_DOWNLOADS_H_
#define KIROLANE_TESTS_DOWNLOADS_H_

#include <string>

namespace testing_support {

// `refs` references numbered from `firstUi`, each with two authors (one holding
// double quotes), a title wrapped onto a continuation line, a line of a tag no
// table takes, a two-line abstract and a blank line: about 230 bytes a reference
// in, 229 out with the built-in table.
inline std::string download(int refs, int firstUi) {
  std::string s;
  for (int i = 0; i < refs; ++i) {
    const std::string n = std::to_string(firstUi + i);
    s += "UI  - " + n + "\nAU  - Author " + n + "\nAU  - Second \"Q\" A\nTI  - Title of " + n +
         "\n      continued\nXY  - dropped\nAB  - " + std::string(70, 'a') + "\n      " +
         std::string(60, 'b') + "\n\n";
  }
  return s;
}

}  // namespace testing_support

#endif  // KIROLANE_TESTS_DOWNLOADS_H_
