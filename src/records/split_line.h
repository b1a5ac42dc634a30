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
// With a PubMed table (idTable.pubmed) an ID of four letters in columns 1-4 is
// accepted as well ("PMID- 123").
#ifndef KIROLANE_RECORDS_SPLIT_LINE_H_
#define KIROLANE_RECORDS_SPLIT_LINE_H_

#include <cstddef>
#include <string_view>

namespace kirolane {

struct SplitLine {
  char id[5];      // up to 3 characters (4 in a PubMed table); a continuation
                   // line keeps its 3 blanks
  char text[100];  // at most 92 characters, line feed removed, '"' made '\''
  std::size_t textLen;
  int idIndex;  // field of the line, 0 when its ID is not in the table
};

/// Owned here, all zero at start; filled only for tag lines.
extern SplitLine splitLine;

/// Returns -2 when `line` is not a tag line (`sl` untouched), -1 when it belongs to
/// no field, 1 when it belongs to field sl.idIndex. Fatal 20 on a too-long text.
int procsLine(std::string_view line, SplitLine& sl);

/// Returns 1 when `line` (line feed included) is not a tag line, else 0.
int notTagLine(std::string_view line);

/// Fills sl.id and sl.text from a tag line. Returns 0 (the program's routines that
/// can only succeed or end the run keep an int result).
/// Fatal "lnSplitr" / "Bad input line." / 20 when the text has 93 characters or
/// more with its line feed.
int lnSplitr(std::string_view line, SplitLine& sl);

/// Sets sl.idIndex from sl.id (a continuation line keeps the last one). Returns 1
/// when the line belongs to a field, -1 when not.
int lookupId(SplitLine& sl);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_SPLIT_LINE_H_
