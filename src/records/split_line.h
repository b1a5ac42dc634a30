// Line classification and splitting: which input lines are tag lines, their ID and
// text, and the field each belongs to.
//
// Layer: records, above config. Works on the translation it is handed
// (records/translation.h): its split line (the line being handled, which keeps the
// last tag line while skipped lines pass) and the table it reads (IDs, key index,
// PubMed mode). Owns no state. Fatal: "lnSplitr" / "Bad input line." / 20 (and
// "procsLine" with the same report, kept though it cannot be reached).
//
// Input line: ID in columns 1-3 (letters and blanks), a blank, a dash or blank, a
// blank (the tag prefix: records/tag_prefix.h), the text from column 7; 7 to 100
// characters with the line feed. A line
// whose first six columns are blank continues the field of the last tag line.
// The split copies no text: the split line says where the line's text lies in the
// line it was handed (the reader's buffer), and the ref array copies it from there,
// its double quotes taken as Quotes says, straight into the field's value.
// With a PubMed table (IdTable::pubmed) no text is lost: an ID of four letters in
// columns 1-4 is accepted as well ("PMID- 123"), a line of any length with the
// prefix is a tag line and its text has no length limit, and each text is taken
// without the blanks at its end (a continuation line's also without those at its
// start), so that a wrapped line joins its item with exactly one blank.
#ifndef KIROLANE_RECORDS_SPLIT_LINE_H_
#define KIROLANE_RECORDS_SPLIT_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/program_limits.h"

namespace kirolane {

struct SplitLine {
  char id[5];  // up to 3 characters (4 in a PubMed table); a continuation
               // line keeps its 3 blanks
  // The line's text, textLen bytes where they stand in the line that procsLine
  // split (so valid as long as that line is: the reader's until its next read),
  // the line feed left out, double quotes as they are (the ref array converts them
  // as it copies the text: see Quotes). At most 92 characters with an old table.
  const char* textAt;
  std::size_t textLen;
  int idIndex;  // lookup index of the line (see lookupId), 0 when its ID is not in
                // the table
  // PubMed table: the line as written (before its trailing blanks are dropped)
  // ends in a hyphen after a letter, a digit or a character beyond ASCII, where
  // PubMed broke a word: a continuation line carries on the word, with no blank.
  bool hyphenBreak;
};

/// The line's text (valid as long as the line it was split from).
inline std::string_view textOf(const SplitLine& sl) { return {sl.textAt, sl.textLen}; }

/// How a line's text is taken into a value: a double quote made an apostrophe (the
/// program's rule for old tables), or kept as it is, for an output that writes it
/// as two.
enum class Quotes { kToApostrophe, kKeep };

struct IdTable;
struct Translation;

/// The longest read the input takes with `table`: kInputReadMax, or
/// kLongInputReadMax with a PubMed table. A read of this length is an odd line.
std::size_t lineReadMax(const IdTable& table);

/// What procsLine finds a line to be. (The values are the program's old integer
/// results.)
enum class LineClass : signed char {
  kSkipped = -2,  // not a tag line: passed over, the split line untouched
  kNoField = -1,  // a tag line that belongs to no field of the table
  kInField = 1,   // a tag line of the field splitLine.idIndex
};

/// Classifies `line` and splits it into t.splitLine. kInField: the line belongs to
/// field splitLine.idIndex, the field index of a plain tag (1 to idCount), or
/// idCount + 1 + r for the tag of table.routes[r] (a continuation line keeps the
/// index of the line before it). With a PubMed table the text of a line that
/// belongs to no field is left empty. The split line's text points into `line`.
/// Fatal 20 on a too-long text (old tables).
LineClass procsLine(Translation& t, std::string_view line);

/// With a PubMed table: when `line` (a line without its line end) begins with six
/// blanks, a continuation line, puts its ID and text into `sl` as procsLine does
/// (sl.idIndex is left as it is: the line keeps the field of the line before) and
/// returns true; returns false and leaves `sl` as it was for any other line.
bool splitBlankPrefixedLine(SplitLine& sl, std::string_view line);

/// True when `line` begins with a tag prefix that names a tag, whatever its
/// length; its ID is then in *id. The prefix and the ID's length are
/// tagIdLength's (records/tag_prefix.h), as for the line split; a letter in
/// column 1 names a tag (a blank there makes a continuation line).
bool hasNamedTag(std::string_view line, bool fourLetterTags, std::string_view* id);

/// The key of the ID in sl.id (IdKeyIndex::keyOf of its 1 to 4 bytes) into *key;
/// false when it has none (empty, or no terminator within five bytes).
bool keyOfId(const SplitLine& sl, std::uint32_t* key);

/// True when `table` skips `line` for its length alone: a line with the tag
/// prefix, longer than a tag line may be (never with a PubMed table).
bool isOverlongTagLine(const IdTable& table, std::string_view line);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_SPLIT_LINE_H_
