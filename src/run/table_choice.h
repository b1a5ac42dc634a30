// The table an input takes when the run is given none: no -c or -t, and no
// kirolane.cfg in the current folder or in the one KIROLANE names. Each input
// chooses its own, by its first line that has a tag: "PMID- " (or "PMC - ", with which exports from
// PubMed Central start each reference) means a PubMed export, which takes the built-in PubMed
// table; any other tag, or none, the built-in eleven-field table, as the program
// has always taken. Lines before it without a tag (blank lines, a title line, a
// continuation line) are passed over; four-letter tags count. The lines looked at
// are those that begin in the input's first kChoiceWindow bytes, read ahead
// without being consumed, so standard input loses nothing. (A byte-order mark at
// the start is no part of the first line: the run passes it over before.)
//
// Layer: run. Reads the input through platform/ and tells tags by records/
// (hasNamedTag). Installs no table. No fatal status.
#ifndef KIROLANE_RUN_TABLE_CHOICE_H_
#define KIROLANE_RUN_TABLE_CHOICE_H_

#include <cstddef>

namespace kirolane {

class DosReader;

/// How far into the input the first tag line is looked for, in bytes.
inline constexpr std::size_t kChoiceWindow = 4096;

/// Looks at the start of `in`: true when it is a PubMed export, which takes the
/// built-in PubMed table, false for the eleven-field table. Nothing of `in` is
/// consumed.
bool isPubmedExport(DosReader& in);

}  // namespace kirolane

#endif  // KIROLANE_RUN_TABLE_CHOICE_H_
