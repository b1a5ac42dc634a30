// The table an input takes when the run is given none: no -c or -t, and no
// kirolane.cfg in the current folder or in the one KIROLANE names. Each input
// chooses its own, by the tag lines among its first lines: a first tag line
// "PMID- " (or "PMC - ", with which exports from PubMed Central start each
// reference) means a PubMed export, which takes the built-in PubMed table, and so
// does an export whose first lines were cut off: a first tag line other than
// "UI" with a tag line of PubMed's own among the lines looked at (a tag of four
// letters other than PMID, "STAT- ", "DCOM- ", or "FAU - ", "OWN - ") and no "UI"
// line. Any other tag line first, the built-in eleven-field table, as the program
// has always taken. An input without a tag line there chooses no table: it holds
// no reference (an empty file, blank lines, another kind of file) and takes the
// table of the run's other inputs. Lines without a tag (blank lines, a title
// line, a continuation line) are passed over. The lines looked at are those that
// begin in the input's first kChoiceWindow bytes, read ahead without being
// consumed, so standard input loses nothing. (A byte-order mark at the start is
// no part of the first line: the run passes it over before.)
//
// The same look says what an input without a reference looks like, for the
// report of one ("it looks like CSV text").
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

/// The table an input's first lines choose.
enum class ChosenTable {
  kNone,     // no tag line: the input takes the table of the others
  kMedline,  // the built-in eleven-field table
  kPubmed,   // the built-in PubMed table
};

/// What the start of an input shows.
struct InputStart {
  ChosenTable table = ChosenTable::kNone;
  // A tag line of PubMed's own is among the lines looked at (see above): an old
  // table that fails on the input is the wrong one.
  bool pubmedTags = false;
  // The input is empty, or holds only blanks, tabs and line ends (up to a
  // Ctrl-Z), all of it within the look.
  bool blank = true;
  // For an input without a tag line, what it looks like, in a few words ("CSV
  // text", "a PDF document"); nullptr for one with a tag line.
  const char* looksLike = nullptr;
  const char* advice = nullptr;  // with looksLike: what to do ("unpack it first")
};

/// Looks at the start of `in` as described above. Nothing of `in` is consumed.
InputStart lookAtStart(DosReader& in);

}  // namespace kirolane

#endif  // KIROLANE_RUN_TABLE_CHOICE_H_
