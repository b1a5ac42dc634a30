// The files of a run: every input opened and checked against the output(s) before
// any output is created, the console moved to standard error when the output is
// standard output, the outputs written in turn (one for all inputs, or one per
// input), and one notice report and one summary at the end.
//
// Layer: run. Owns no table; drives the main loop (run/translate.h) and reads the
// run's plan. One run is one object (run_files.cpp) that keeps its collaborators:
// the plan, the inputs, their tables, the notices, the progress, the threads.
//
// A name "-" is standard input (as an input) or standard output (as the output).
// Fatal: "pname" / "cannot open read file" / 10 (with explainInputs also a folder
// as an input, "Is a directory"), "pname" / "input and output are the same file"
// / 10 (the output looked up by its name before it is opened, so the file is left
// untouched), "pname" / "cannot open write file" / 10, status 10 with its own line
// for an output that holds a download (not --force), "translateFile" / "write
// failed" / 80, and whatever the main loop ends with.
#ifndef KIROLANE_RUN_RUN_FILES_H_
#define KIROLANE_RUN_RUN_FILES_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/id_table.h"
#include "records/translation.h"
#include "run/options.h"

namespace kirolane {

/// What a run does, made once from its options (makePlan): the rest of the run
/// reads this, and the options become behaviour nowhere else.
struct RunPlan {
  RunOptions options;  // as the command line gave them (inputs, -d's folder, --unique, ...)
  // What the run made of them:
  std::vector<std::string> outputs;  // one for all inputs, or with perInput one per input
  bool perInput = false;             // -d: each input to an output of its own
  std::optional<IdTable> table;      // the table set up; none: each input chooses its own
  // How each input is translated: its quotes, format, header, byte-order mark,
  // character set, and what its notices say (handed whole to each translation).
  TranslationSettings translation;
  bool showProgress = true;  // the progress (in the form options.progress says)
  // The progress line is redrawn at most once per interval: 100 ms, unless the
  // environment variable KIROLANE_PROGRESS_INTERVAL_MS gives another number of
  // milliseconds (0: at every fifth reference), for the tests of the line.
  std::chrono::milliseconds progressInterval{100};
  bool showSummary = true;    // the closing summary
  bool announceTable = true;  // the line that says inputs took the PubMed table
  // The option form's word on its inputs: a folder as an input is refused before
  // anything is made; an input with bytes but no reference is said to be one, in
  // a line that says what it looks like, and makes the status kExitNoReference;
  // a tag line's or a field's fatal error of an old table on an input with
  // PubMed's tags says to try -t pubmed; rows on the console's terminal start on
  // a line of their own.
  bool explainInputs = false;
  unsigned threads = 1;  // inputs translated at once (1: none beside the run)
};

/// The plan of a run of `opt` with `table` (none: each input chooses its own).
RunPlan makePlan(const RunOptions& opt, std::optional<IdTable> table);

/// Translates plan.inputs into plan.outputs: one file for all inputs, or one per
/// input. Every input is translated as in a run of its own for the record rules;
/// the progress count goes on across inputs; the outputs are complete and closed
/// before the notice report and the summary (the total count) are shown. Tables
/// chosen as a PubMed export's are announced before the progress line; inputs
/// that choose different tables for one output are a usage error ("kirolane: the
/// inputs need different tables ...", status 130) before any output is made.
/// Returns statusOfNotices(): 0, or 40 when an input was not read to its end.
int translateFiles(const RunPlan& plan);

}  // namespace kirolane

#endif  // KIROLANE_RUN_RUN_FILES_H_
