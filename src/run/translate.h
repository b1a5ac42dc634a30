// The main loop: one input to an output, one line at a time through the record
// handling, in the translation object it is handed (records/translation.h), with
// the input's notices raised in that object's registry. run/run_files.h drives a
// run over files; run/translator.h is the library's entry, include/kirolane/ the public one.
//
// Layer: run, above records. Owns no state. Fatal: "function translate" /
// "switch failed" / 130 (kept though it cannot be reached), "fcn WriteRecToFile" /
// "write failed" / 80, and whatever the records modules end with (20, 30, 50, 60,
// 80, 120).
#ifndef KIROLANE_RUN_TRANSLATE_H_
#define KIROLANE_RUN_TRANSLATE_H_

#include <cstdint>

namespace kirolane {

class DosReader;
class DosWriter;
class ProgressLine;
struct IdTable;
struct Translation;

/// The progress of an input: whether it is shown, and the references of the
/// inputs before it, from which the count goes on. With `line` (not null) it is
/// the progress line, which also counts the bytes read, from `bytesBefore` (those
/// of the inputs before); else the numbers.
struct Progress {
  bool shown;
  std::int64_t countBefore;
  ProgressLine* line;
  std::uint64_t bytesBefore;
};

/// Runs the main loop from `in` to `out` with `t`, a translation made for this
/// input (an old table's reference cap holds for it) whose sink (t.sink, the
/// format's writer into `out` or a taker of values) takes each reference, and records its notices
/// in t.notices (also a Ctrl-Z that ended the data before the source did, and a tag line skipped
/// for its length); `out` stays open. When `out` writes its blocks behind, a progress number waits
/// until the block before it is written, and the input ends once its blocks are: a failed one ends
/// the run with "fcn WriteRecToFile" / "write failed" / 80, as if the write had been made where the
/// block was handed over. Returns the number of references started; `*started`
/// (when not null) receives it also when a fatal error ends the input.
int translateInput(Translation& t, DosReader& in, DosWriter& out, const Progress& progress,
                   int* started);

}  // namespace kirolane

#endif  // KIROLANE_RUN_TRANSLATE_H_
