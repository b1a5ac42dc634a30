// The record lines of the outputs other than the comma-delimited one (--format):
// tab-separated values and JSON Lines, and the text escapes each needs.
//
// Layer: records, above config. Writes the ref array of the translation it is
// handed (records/ref_array.h calls it once a reference is complete) and reads its
// table (column names, list columns, per-author columns). Owns no state. Reports
// no fatal error itself: a failed write shows in the writer's error state, which
// the caller turns into "fcn WriteRecToFile" / "write failed" / 80.
//
// tsv: each value as the comma-delimited line has it (the same quote rule, the
// same separators between items), without quotes, separated by tabs, the line
// ended by a line feed; a tab, carriage return, line feed or backslash inside a
// value is written \t, \r, \n, \\ (a separator holding a line feed gives \n, where
// the comma-delimited line has CR LF).
//
// JSON Lines: one object per reference, its keys the column names (columnName) in
// table order, the line ended by a line feed. A list column (IdTable::lists) is an
// array of its items, found by the pieces the ref array noted, not by the
// separator; a per-author column an array with one array of X items per author;
// any other column a string: its value as the comma-delimited line has it. Text is
// written as it was taken (a double quote stays one), escaped as JSON requires,
// and any byte that is no part of a well-formed UTF-8 character becomes U+FFFD
// (records/text_escapes.h).
#ifndef KIROLANE_RECORDS_RECORD_FORMATS_H_
#define KIROLANE_RECORDS_RECORD_FORMATS_H_

#include "records/split_line.h"

namespace kirolane {

class DosWriter;
struct IdTable;
struct Translation;

/// Writes `table`'s header row as tsv: the column names as values (a double quote
/// in one an apostrophe with Quotes::kToApostrophe), then a line feed.
void writeTsvHeader(const IdTable& table, Quotes quotes, DosWriter& out);

/// Writes t.ref, complete, as one tsv line.
void writeTsvLine(const Translation& t, DosWriter& out);

/// Writes t.ref, complete, as one JSON object and a line feed; sets
/// t.replacedBytes when bytes not in UTF-8 were replaced.
void writeJsonLine(Translation& t, DosWriter& out);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORD_FORMATS_H_
