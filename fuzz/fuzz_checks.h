// Checks shared by the fuzz targets. A broken invariant prints what was wrong and
// aborts, which libFuzzer reports as a crash and saves the input that caused it.
#ifndef KIROLANE_FUZZ_FUZZ_CHECKS_H_
#define KIROLANE_FUZZ_FUZZ_CHECKS_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/translator.h"

namespace kirolane::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "\ninvariant broken: %s", what);
  if (!detail.empty()) {
    std::fprintf(stderr, " [");
    for (const char c : detail.substr(0, 200)) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 0x20 && u < 0x7f) {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", u);
      }
    }
    std::fprintf(stderr, "%s]", detail.size() > 200 ? "..." : "");
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

// Bytes that the DOS text reader never hands on: a carriage return is dropped, a
// Ctrl-Z ends the data, and a zero byte ends a line's string.
inline bool hasReaderDroppedByte(std::string_view s) {
  return s.find_first_of(std::string_view("\r\x1a\0", 3)) != std::string_view::npos;
}

// The table a configuration file gives, checked against what the file format allows.
inline void checkTable(const IdTable& t) {
  check(t.idCount >= 0, "idCount is negative");
  check(t.ids.size() == t.seps.size(), "ids and seps differ in size");
  if (t.ids.empty()) {
    // No line at all: nothing is set.
    check(t.idCount == 0 && t.refId.empty(), "a table without entries has a count or refId");
    return;
  }
  check(t.ids.size() == static_cast<std::size_t>(t.idCount) + 1, "idCount is not ids - 1");
  check(t.ids[0] == "**" && t.seps[0] == " ", "entry 0 is not the placeholder");
  check(t.refId.find_first_of("\t\n ") == std::string::npos, "refId holds a word end", t.refId);
  check(!hasReaderDroppedByte(t.refId), "refId holds a byte the reader drops", t.refId);
  check(t.refId.size() <= 99, "refId is longer than one configuration read", t.refId);
  for (std::size_t i = 1; i < t.ids.size(); ++i) {
    const std::string& id = t.ids[i];
    const std::string& sep = t.seps[i];
    check(!id.empty(), "an ID is empty");
    check(id.find_first_of("\t\n ") == std::string::npos, "an ID holds a word end", id);
    check(!hasReaderDroppedByte(id), "an ID holds a byte the reader drops", id);
    check(id.size() <= 99, "an ID is longer than one configuration read", id);
    check(!sep.empty(), "a separator is empty");
    check(sep.find('"') == std::string::npos, "a separator holds a double quote", sep);
    check(!hasReaderDroppedByte(sep), "a separator holds a byte the reader drops", sep);
    const std::size_t lf = sep.find('\n');
    check(lf == std::string::npos || lf == sep.size() - 1,
          "a separator holds a line feed before its end", sep);
    // The ID, the blank after it and the separator come from one read of 99.
    check(id.size() + 1 + sep.size() <= 99 || sep == " ",
          "an ID and its separator are longer than one configuration read", id + sep);
  }
}

}  // namespace kirolane::fuzz

#endif  // KIROLANE_FUZZ_FUZZ_CHECKS_H_
