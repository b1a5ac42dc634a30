// The main loop: one input to an output, one line at a time through the record
// handling, with the input's notices; for a run of one input, the notice report
// and the summary at its end (run/run_files.h drives a run over files).
//
// Layer: run, above records. Owns no table: it drives the records modules (which
// own `splitLine`, `ref` and `prevId`), reads idTable only through them, and raises
// notices. Fatal: "translateFile" /
// "write failed" / 80, "function translate" / "switch failed" / 130 (kept though it
// cannot be reached), and whatever the records modules end with (20, 30, 50, 60,
// 80, 120). The routines that always return 0 keep their int result, as the
// program's routines that can only succeed or end the run do.
#ifndef KIROLANE_RUN_TRANSLATE_H_
#define KIROLANE_RUN_TRANSLATE_H_

#include <string_view>

#include "records/split_line.h"

namespace kirolane {

class DosReader;
class DosWriter;

struct IdTable;

/// How the text of an input translated with `table` is taken: a double quote is
/// kept (and written as two) when asked for, and always with a PubMed table,
/// whose text goes out as PubMed wrote it; otherwise made an apostrophe.
Quotes quotesFor(bool keepQuotes, const IdTable& table);

/// What the main loop takes from the run's options, and where the progress count
/// of an input starts.
struct LineRules {
  Quotes quotes = Quotes::kToApostrophe;  // kKeep: '"' kept and written as '""'
  bool quiet = false;                     // no progress numbers
  int countBefore = 0;                    // references of the inputs before this one
  // When set, receives the count of references started, also when a fatal error
  // ends the input.
  int* started = nullptr;
};

/// Runs the main loop from `in` to `out` as a run of its own for the record rules
/// (the record state starts afresh; an old table's reference cap holds for this
/// input) and records its notices (a Ctrl-Z that ended data before the source
/// did, a tag line skipped for its length); `out` stays open. When `out` writes its blocks behind,
/// a progress number waits until the block before it is written, and the input ends once its blocks
/// are: a failed one ends the run with "fcn WriteRecToFile" / "write failed" / 80, as if the write
/// had been made where the block was handed over. Returns the number of references started.
int translateInput(DosReader& in, DosWriter& out, const LineRules& rules = {});

/// Runs the main loop from `in` to `out`, records the notices, flushes and closes
/// `out`, writes the notice report and the summary. Returns statusOfNotices():
/// 0, or 40 when the loop stopped before the end of the input.
/// Fatal "translateFile" / "write failed" / 80 when the output's last data fail.
int translateStream(DosReader& in, DosWriter& out);

/// Handles one input line: a line that starts a reference writes the one before
/// (when `*refCount` is 1 or more) and counts the new one. Returns 0, or 1 for an
/// odd input line (which stops the loop).
int translate(std::string_view line, DosWriter& out, int* refCount, const LineRules& rules = {});

/// Writes the reference being gathered, the last of the input.
void translateEnd(DosWriter& out, const LineRules& rules = {});

}  // namespace kirolane

#endif  // KIROLANE_RUN_TRANSLATE_H_
