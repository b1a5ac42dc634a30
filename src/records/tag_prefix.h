// The tag prefix: whether an input line begins as a tag line, and how long its
// ID is. The one rule of a line's first six columns: the line split, the
// download sniff and the table choice all ask it, and its fast cases below are
// cases of it, each held to it by tests/tag_prefix_test.cpp.
//
// Layer: records. Inline functions over a line's bytes: no table, no state.
#ifndef KIROLANE_RECORDS_TAG_PREFIX_H_
#define KIROLANE_RECORDS_TAG_PREFIX_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kirolane {

namespace tag_prefix_detail {

// Character classes of the ID columns, looked up rather than compared: they are
// tested for every line.
inline constexpr unsigned char kLetter = 1;
inline constexpr unsigned char kIdChar = 2;  // a letter or a blank

constexpr std::array<unsigned char, 256> makeClasses() {
  std::array<unsigned char, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = kLetter | kIdChar;
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = kLetter | kIdChar;
  t[static_cast<std::size_t>(' ')] = kIdChar;
  return t;
}
inline constexpr std::array<unsigned char, 256> kClasses = makeClasses();

[[gnu::always_inline]] inline bool hasClass(char c, unsigned char cls) {
  return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}

}  // namespace tag_prefix_detail

/// True for the letters of an ID: A to Z and a to z (no byte beyond ASCII).
[[gnu::always_inline]] inline bool isIdLetter(char c) {
  return tag_prefix_detail::hasClass(c, tag_prefix_detail::kLetter);
}

/// The length of the ID that `line` begins with, 1 to 4, or 0 when it has no
/// tag prefix. The prefix: one to three letters or blanks in columns 1-3, a
/// blank in 4, a dash or blank in 5, a blank in 6; with `fourLetterTags` also
/// four letters in columns 1-4 ("PMID- "), since a letter in column 4 can only
/// belong to a four-letter tag. The ID ends at its first blank ("U I" gives
/// "U"); one with a blank in column 1 is a continuation line's, three columns
/// long. Nothing past column 6 is looked at: a line's length limits are its
/// caller's. The general rule, inlined where every line is classified.
[[gnu::always_inline]] inline std::size_t tagIdLength(std::string_view line, bool fourLetterTags) {
  using tag_prefix_detail::hasClass;
  using tag_prefix_detail::kIdChar;
  if (line.size() < 6 || line[5] != ' ' || (line[4] != ' ' && line[4] != '-')) return 0;
  if (fourLetterTags && isIdLetter(line[3])) {
    return isIdLetter(line[0]) && isIdLetter(line[1]) && isIdLetter(line[2]) ? 4 : 0;
  }
  if (line[3] != ' ' || !hasClass(line[0], kIdChar) || !hasClass(line[1], kIdChar) ||
      !hasClass(line[2], kIdChar)) {
    return 0;
  }
  if (line[0] == ' ') return 3;
  return line[1] == ' ' ? 1 : (line[2] == ' ' ? 2 : 3);
}

/// The prefix of the common continuation line: six blanks.
inline constexpr std::string_view kBlankPrefix = "      ";

/// A fast case of tagIdLength (3, an ID of three blanks, with either flag):
/// `line` begins with six blanks. The six bytes are compared as two words.
[[gnu::always_inline]] inline bool hasBlankPrefix(std::string_view line) {
  if (line.size() < kBlankPrefix.size()) return false;
  std::uint32_t head;
  std::uint16_t rest;
  std::memcpy(&head, line.data(), sizeof head);
  std::memcpy(&rest, line.data() + sizeof head, sizeof rest);
  return head == 0x20202020u && rest == 0x2020u;  // blanks in either byte order
}

/// A fast case of tagIdLength (2, with either flag), the most common tag line:
/// letters in columns 1 and 2, then "  - " or "    " ("AU  - ", "TI    ").
/// Columns 3 to 6 are compared as one word.
[[gnu::always_inline]] inline bool hasTwoLetterPrefix(std::string_view line) {
  if (line.size() < 6) return false;
  const char* p = line.data();
  return (std::memcmp(p + 2, "  - ", 4) == 0 || std::memcmp(p + 2, "    ", 4) == 0) &&
         isIdLetter(p[0]) && isIdLetter(p[1]);
}

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_TAG_PREFIX_H_
