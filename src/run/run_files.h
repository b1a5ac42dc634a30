// The files of a run: every input opened and checked against the output(s) before
// any output is created, the console moved to standard error when the output is
// standard output, the outputs written in turn (one for all inputs, or one per
// input), and one notice report and one summary at the end.
//
// Layer: run. Owns no table; drives the main loop (run/translate.h) and reads the
// run's options. A name "-" is standard input (as an input) or standard output (as
// the output). Fatal: "pname" / "cannot open read file" / 10, "pname" / "input and
// output are the same file" / 10 (the output looked up by its name before it is
// opened, so the file is left untouched), "pname" / "cannot open write file" / 10,
// "translateFile" / "write failed" / 80, and whatever the main loop ends with.
#ifndef KIROLANE_RUN_RUN_FILES_H_
#define KIROLANE_RUN_RUN_FILES_H_

#include <string>

#include "run/options.h"

namespace kirolane {

/// Where the run's ID tables come from: set up before the run (a file, a named
/// built-in table), or chosen by each input (isPubmedExport) once every input is
/// open and before any output is written.
enum class TableSource { kSetUp, kEachInput };

/// Translates opt.inputs into opt.output, or with opt.outputDir into one file per
/// input (outputNameInDir), by the options' header, quotes and quiet rules. Every
/// input is translated as in a run of its own for the record rules; the progress
/// count goes on across inputs; the outputs are complete and closed before the
/// notice report and the summary (the total count) are shown. Tables chosen as
/// a PubMed export's are announced before the progress line (not with opt.quiet);
/// inputs that choose different tables for one output are a usage error ("kirolane:
/// the inputs need different tables ...", status 130) before any output is made.
/// A double quote is kept (written as two) with opt.keepQuotes or a PubMed table.
/// Returns statusOfNotices(): 0, or 40 when an input was not read to its end.
int translateFiles(const RunOptions& opt, TableSource table = TableSource::kSetUp);

/// Translates the file `inName` into the file `outName`, as the classic command
/// line does, with the table set up before. Returns as translateFiles.
int translateFile(const std::string& inName, const std::string& outName);

}  // namespace kirolane

#endif  // KIROLANE_RUN_RUN_FILES_H_
