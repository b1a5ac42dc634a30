// The record lines of the outputs other than the comma-delimited one (--format):
// tab-separated values, JSON Lines and RIS records, and the text escapes each needs.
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
//
// RIS: one record per reference, for reference managers and screening tools:
// "TY  - JOUR" (CHAP when a publication type is "Book Chapter" or "Chapter", BOOK
// when one is "Book"), then one line "XX  - value" per value, CR LF ended, and
// "ER  - " and a blank line. The columns are written by their tags, in this
// order: FAU as AU, one line per author (AU as AU only in a reference without an
// FAU author; CN as AU after them); TI; JT as T2 and JF; TA as J2; DP as PY (its
// four-digit year) and DA (YYYY/MM/DD/other: "2020 Winter" gives 2020///Winter),
// DP:N as PY; VI as VL; IP as IS; PG as SP and EP (its first range, an end page
// written short made whole: 101-9 gives 101 and 109); IS and IS(q) as SN without
// their " (q)"; AID[doi] and LID[doi], and the " [doi]" items of AID and LID, as
// DO, one line per item; AB; MH and OT as KW, one line per item; AD and AD@Y as AD; LA; PMID as AN
// and UR (https://pubmed.ncbi.nlm.nih.gov/PMID/); UI as AN; PMC as C2; then DB (PubMed with
// a PubMed table, else MEDLINE); then RIN, ROF, EIN, EFR and A+B columns of them
// as N1, the link after what it is ("Retraction in: ..."). A line that the
// record holds already is not written again (the DOI, an ISSN, an affiliation
// two columns give). PT only chooses the TY; any other column is not written. A
// value never holds a line end: a byte below 0x20 becomes a blank, and bytes
// not in UTF-8 U+FFFD.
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

/// Writes t.ref, complete, as one RIS record; sets t.replacedBytes when bytes not
/// in UTF-8 were replaced. Fatal "AppdLnToRef" / "memory allocation failure" / 120
/// when memory runs out.
void writeRisRecord(Translation& t, DosWriter& out);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORD_FORMATS_H_
