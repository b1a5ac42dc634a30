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
// No header row.
//
// Layer: output, above records. Reads the table and the ref array of the
// translation it is handed; keeps the columns a record writes, made at the first
// reference, and its buffers. Fatal "fcn WriteRecToFile" / "write failed" / 80;
// "AppdLnToRef" / "memory allocation failure" / 120 when memory runs out.
#ifndef KIROLANE_OUTPUT_RIS_WRITER_H_
#define KIROLANE_OUTPUT_RIS_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "output/record_writer.h"

namespace kirolane {

struct Translation;

class RisWriter final : public RecordWriter {
 public:
  explicit RisWriter(DosWriter& out) : RecordWriter(out) {}

  void header(const IdTable& table, Quotes quotes) override;
  /// Sets t.replacedBytes when bytes not in UTF-8 were replaced.
  void reference(Translation& t) override;

  /// The columns a record writes, each as (field, what it is written as), in the
  /// order the record writes them (ready once made); a hash of each line the
  /// record being written holds, so that a value two columns give (the DOI, an
  /// ISSN, the year) goes out once; an item being put together from its pieces.
  /// Each keeps its buffer.
  struct State {
    bool ready = false;
    std::vector<std::pair<int, int>> columns;
    std::vector<std::uint64_t> seen;
    std::string item;
  };

 private:
  State state_;
};

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_RIS_WRITER_H_
