#include "records/split_line.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/program_limits.h"
#include "base/reports.h"
#include "config/id_table.h"
#include "records/tag_prefix.h"
#include "records/translation.h"

namespace kirolane {

namespace {

bool sameId(const std::string& entry, const char* id, std::size_t n) {
  if (entry.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (entry[k] != id[k]) return false;
  }
  return true;
}

// A tag line's text part, from column 7 on. (Made by hand: on the hot path a call of
// substr, with its range check, is not always inlined.)
std::string_view textPart(std::string_view line) {
  return std::string_view(line.data() + kTagPrefix, line.size() - kTagPrefix);
}

// Puts the ID, the first n (1 to 4) of a tag line's first four bytes `w`, into
// sl.id as one word with the bytes after it zero, and gives its key. The
// record-start test loads that word next: written as one word, it is served
// straight from the store, where a load over a word store and byte stores after it
// waits until they have all reached the cache.
std::uint32_t putIdWord(SplitLine& sl, std::uint32_t w, std::size_t n) {
  std::uint32_t key = 0;
  if constexpr (std::endian::native == std::endian::little) {
    key = n == 4 ? w : w & ((1u << (8 * n)) - 1);
    std::memcpy(sl.id, &key, sizeof key);
  } else {
    std::memcpy(sl.id, &w, sizeof w);
    for (std::size_t k = n; k < 4; ++k) sl.id[k] = '\0';
    IdKeyIndex::keyOf(std::string_view(sl.id, n), &key);
  }
  sl.id[4] = '\0';
  return key;
}

// A continuation line's ID as a word: three blanks (the fourth byte is cleared).
constexpr std::uint32_t kBlankIdWord = 0x20202020u;

// putIdWord for a tag line (of at least six characters: four are always there to
// copy, and a fixed-size copy stays a plain move) whose ID is n characters long.
std::uint32_t putIdOfLine(SplitLine& sl, std::string_view line, std::size_t n) {
  std::uint32_t w;
  std::memcpy(&w, line.data(), sizeof w);
  return putIdWord(sl, w, n);
}

// True for the byte before a hyphen where PubMed broke a word: a letter, a digit,
// or a byte of a character beyond ASCII (an accented letter, mostly).
bool endsWord(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return isIdLetter(c) || (c >= '0' && c <= '9') || u >= 0x80;
}

// The text of a tag line in a PubMed table: without its line feed and the blanks at
// its end, a continuation line's also without those at its start; of any length.
[[gnu::always_inline]] inline void takePubmedText(SplitLine& sl, std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  sl.hyphenBreak = text.size() >= 2 && text.back() == '-' && endsWord(text[text.size() - 2]);
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t begin = 0;
  if (sl.id[0] == ' ') {
    while (begin < end && text[begin] == ' ') ++begin;
  }
  sl.textAt = text.data() + begin;
  sl.textLen = end - begin;
}

// True when `line` (line feed included) has the length of a tag line of an old
// table: 7 to 100 characters.
bool hasTagLineLength(std::string_view line) {
  return line.size() >= kTagLineMin && line.size() <= kTagLineMax;
}

// The text of a tag line of an old table, 7 to 100 characters: the line from
// column 7 on, without its line feed. Fatal "lnSplitr" / "Bad input line." / 20
// when it has 93 characters or more with its line feed.
void takeOldText(SplitLine& sl, std::string_view line) {
  std::string_view text = textPart(line);
  if (text.size() >= kTextFieldMax) {
    fatalError(kBadLine);
  }
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  sl.textAt = text.data();
  sl.textLen = text.size();
}

// Fills sl.id and sl.text from a tag line of an old table whose ID is
// `idLength` (tagIdLength) characters long. Returns 0 (the program's routines
// that can only succeed or end the run keep an int result). Fatal as takeOldText.
int lnSplitr(Translation& t, std::string_view line, std::size_t idLength) {
  SplitLine& sl = t.splitLine;
  putIdOfLine(sl, line, idLength);
  takeOldText(sl, line);
  return 0;
}

// lookupId for an ID whose key is known.
LineClass lookupKey(const IdTable& table, SplitLine& sl, std::uint32_t key) {
  // The index gives the first entry with this ID. A table set up by its owner has
  // no entry past lookupCount; the test stays as the rule that entries past it are
  // not in use.
  const int i = table.keyIndex.find(key);
  sl.idIndex = (i <= table.lookupCount) ? i : 0;
  return sl.idIndex != 0 ? LineClass::kInField : LineClass::kNoField;
}

// A continuation line belongs to the field of the last tag line, when it had one.
LineClass lookupContinuation(const IdTable& table, const SplitLine& sl) {
  return (sl.idIndex >= 1 && sl.idIndex <= table.lookupCount) ? LineClass::kInField
                                                              : LineClass::kNoField;
}

// procsLine for a continuation line of an old table (hasBlankPrefix): the ID, text
// and field lnSplitr and lookupId give it, without the tests of its prefix.
LineClass splitContinuation(Translation& t, std::string_view line) {
  SplitLine& sl = t.splitLine;
  putIdWord(sl, kBlankIdWord, 3);
  takeOldText(sl, line);
  return lookupContinuation(t.table, sl);
}

// procsLine for a tag line with a two-letter ID (hasTwoLetterPrefix): the ID,
// text and field lnSplitr and lookupId give it; the ID's key is made from the
// line's first bytes.
LineClass splitTwoLetterTag(Translation& t, std::string_view line) {
  SplitLine& sl = t.splitLine;
  const std::uint32_t key = putIdOfLine(sl, line, 2);
  takeOldText(sl, line);
  return lookupKey(t.table, sl, key);
}

// Sets sl.idIndex from sl.id (a continuation line keeps the last one). Returns
// whether the line belongs to a field of the table.
LineClass lookupId(const IdTable& table, SplitLine& sl) {
  if (sl.id[0] == ' ') return lookupContinuation(table, sl);
  std::uint32_t key;
  if (keyOfId(sl, &key)) return lookupKey(table, sl, key);
  // An ID no index key can stand for (empty, or five bytes with no terminator; no
  // line gives one): compared with every entry in table order, byte for byte.
  std::size_t n = 0;
  while (n < sizeof sl.id && sl.id[n] != '\0') ++n;
  for (int i = 1; i <= table.lookupCount; ++i) {
    if (sameId(table.lookupIds[static_cast<std::size_t>(i)], sl.id, n)) {
      sl.idIndex = i;
      return LineClass::kInField;
    }
  }
  sl.idIndex = 0;
  return LineClass::kNoField;
}

// procsLine with a PubMed table: the tag-line test (the prefix of four letters,
// or of up to three letters and blanks, at any line length), the split and the
// lookup. The ID is taken from the line's first four bytes, loaded at once, and
// its key made from them in a register: loaded back from sl.id, just written, it
// would wait for those stores to reach memory. The text of a line that belongs to
// no column is never used; in a PubMed export, where every fifth line or so has
// such a tag, it is not taken.
LineClass splitPubmedLine(Translation& t, std::string_view line) {
  const std::size_t n = tagIdLength(line, true);
  if (n == 0) return LineClass::kSkipped;
  SplitLine& sl = t.splitLine;
  const std::uint32_t key = putIdOfLine(sl, line, n);
  const LineClass rc =
      line[0] == ' ' ? lookupContinuation(t.table, sl) : lookupKey(t.table, sl, key);
  if (rc == LineClass::kInField) {
    takePubmedText(sl, textPart(line));
  } else {
    sl.textAt = line.data();
    sl.textLen = 0;
  }
  return rc;
}

}  // namespace

// On a little-endian machine the four bytes are loaded at once and the first zero
// byte found with a bit trick; bytes after it are masked off.
bool keyOfId(const SplitLine& sl, std::uint32_t* key) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t w;
    std::memcpy(&w, sl.id, sizeof w);
    // The lowest bit set marks the first zero byte exactly (later marks may be false).
    const std::uint32_t zeros = (w - 0x01010101u) & ~w & 0x80808080u;
    if (zeros == 0) {
      if (sl.id[4] != '\0') return false;  // five bytes, no terminator
      *key = w;
      return true;
    }
    const unsigned n = static_cast<unsigned>(std::countr_zero(zeros)) / 8;
    if (n == 0) return false;
    *key = w & ((1u << (8 * n)) - 1);
    return true;
  } else {
    std::size_t n = 0;
    while (n < sizeof sl.id && sl.id[n] != '\0') ++n;
    return IdKeyIndex::keyOf(std::string_view(sl.id, n), key);
  }
}

std::size_t lineReadMax(const IdTable& table) {
  return table.pubmed ? kLongInputReadMax : kInputReadMax;
}

bool splitBlankPrefixedLine(SplitLine& sl, std::string_view line) {
  if (!hasBlankPrefix(line)) return false;
  putIdWord(sl, kBlankIdWord, 3);
  takePubmedText(sl, textPart(line));
  return true;
}

bool hasNamedTag(std::string_view line, bool fourLetterTags, std::string_view* id) {
  const std::size_t n = tagIdLength(line, fourLetterTags);
  if (n == 0 || line[0] == ' ') return false;
  *id = line.substr(0, n);  // as the split cuts it
  return true;
}

bool isOverlongTagLine(const IdTable& table, std::string_view line) {
  return line.size() > kTagLineMax && !table.pubmed && tagIdLength(line, false) != 0;
}

LineClass procsLine(Translation& t, std::string_view line) {
  if (t.table.pubmed) return splitPubmedLine(t, line);
  if (!hasTagLineLength(line)) return LineClass::kSkipped;
  // The common prefixes first, each a case of the rule (tagIdLength), then the rule.
  if (hasBlankPrefix(line)) return splitContinuation(t, line);
  if (hasTwoLetterPrefix(line)) return splitTwoLetterTag(t, line);
  const std::size_t idLength = tagIdLength(line, false);
  if (idLength == 0) return LineClass::kSkipped;
  // lnSplitr returns 0 or ends the run itself; the check keeps the established report.
  if (lnSplitr(t, line, idLength) == 1) fatalError(kBadLineInProcsLine);
  return lookupId(t.table, t.splitLine);
}

}  // namespace kirolane
