// Line classification and splitting: which input lines are tag lines, their ID and
// text, and the field each belongs to.
//
// Layer: records, above config. Owns the global `splitLine` (the line being handled,
// which keeps the last tag line while skipped lines pass); reads idTable (its IDs,
// key index and PubMed mode). Fatal: "lnSplitr" / "Bad input line." / 20 (and
// "procsLine" with the same report, kept though it cannot be reached).
//
// Input line: ID in columns 1-3 (letters and blanks), a blank, a dash or blank, a
// blank, the text from column 7; 7 to 100 characters with the line feed. A line
// whose first six columns are blank continues the field of the last tag line.
// With a PubMed table (idTable.pubmed) no text is lost: an ID of four letters in
// columns 1-4 is accepted as well ("PMID- 123"), a line of any length with the
// prefix is a tag line and its text has no length limit, and each text is taken
// without the blanks at its end (a continuation line's also without those at its
// start), so that a wrapped line joins its item with exactly one blank.
#ifndef KIROLANE_RECORDS_SPLIT_LINE_H_
#define KIROLANE_RECORDS_SPLIT_LINE_H_

#include <cstddef>
#include <string_view>

#include "base/program_limits.h"

namespace kirolane {

struct SplitLine {
  char id[5];      // up to 3 characters (4 in a PubMed table); a continuation
                   // line keeps its 3 blanks
  char text[100];  // at most 92 characters, line feed removed, '"' made '\'' (see Quotes)
  std::size_t textLen;
  int idIndex;  // lookup index of the line (see lookupId), 0 when its ID is not in
                // the table
  // A text of more than 92 characters (PubMed table only) is held here instead of
  // in `text`: lnSplitr's own buffer, valid until its next call. Read only when
  // textLen says the text is that long.
  const char* longText;
  // PubMed table: the line as written (before its trailing blanks are dropped)
  // ends in a hyphen after a letter, a digit or a character beyond ASCII, where
  // PubMed broke a word: a continuation line carries on the word, with no blank.
  bool hyphenBreak;
};

/// Owned here, all zero at start; filled only for tag lines. One per thread (see
/// prevId).
extern thread_local SplitLine splitLine;

/// The line's text, wherever it is held.
inline std::string_view textOf(const SplitLine& sl) {
  return {sl.textLen < kTextFieldMax ? sl.text : sl.longText, sl.textLen};
}

/// The longest read the input takes with the table in use: kInputReadMax, or
/// kLongInputReadMax with a PubMed table. A read of this length is an odd line.
std::size_t lineReadMax();

/// How a line's text is taken: a double quote made an apostrophe (the program's
/// rule), or kept as it is, for an output that writes it as two (--keep-quotes).
enum class Quotes { kToApostrophe, kKeep };

/// Returns -2 when `line` is not a tag line (`sl` untouched), -1 when it belongs to
/// no field, 1 when it belongs to field sl.idIndex. Fatal 20 on a too-long text.
/// With a PubMed table the text of a line that belongs to no field is left empty.
int procsLine(std::string_view line, SplitLine& sl, Quotes quotes = Quotes::kToApostrophe);

/// Returns 1 when `line` (line feed included) is not a tag line, else 0.
int notTagLine(std::string_view line);

/// True when `line` begins with the tag prefix of columns 1-6 (letters or blanks
/// in 1-3, a blank, a dash or blank, a blank), whatever its length.
bool hasTagPrefix(std::string_view line);

/// True when the table in use skips `line` for its length alone: a line with the
/// tag prefix, longer than a tag line may be (never with a PubMed table).
bool isOverlongTagLine(std::string_view line);

/// True when `line` begins with a tag prefix that names a tag (one to three letters
/// in columns 1-3, or with `fourLetterTags` four in columns 1-4), whatever its
/// length; its ID is then in *id (up to 4 characters, no continuation line).
bool hasNamedTag(std::string_view line, bool fourLetterTags, std::string_view* id);

/// Fills sl.id and the text from a tag line. Returns 0 (the program's routines that
/// can only succeed or end the run keep an int result).
/// Fatal "lnSplitr" / "Bad input line." / 20 when the text has 93 characters or
/// more with its line feed (never with a PubMed table); "lnSplitr" / "Memory
/// Allocation Error" / 120 when a long text finds no memory.
int lnSplitr(std::string_view line, SplitLine& sl, Quotes quotes = Quotes::kToApostrophe);

/// Puts splitLine back to its start-up state (no line seen, no long text held), as
/// at the start of an input; the memory of the long text is given back (a thread
/// that ends calls it: the long text has no destructor).
void clearSplitLine();

/// Sets sl.idIndex from sl.id (a continuation line keeps the last one): the field
/// index of a plain tag (1 to idCount), or idCount + 1 + r for the tag of
/// idTable.routes[r]. Returns 1 when the line belongs to the table, -1 when not.
int lookupId(SplitLine& sl);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_SPLIT_LINE_H_
