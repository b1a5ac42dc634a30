// The report of a run that ended early, then the exit status. As the program has
// always reported it (the classic form): the "Fatal Error." lines on standard
// error and four hint lines on standard output. For the option form: one line on
// standard error that names the program, what failed, the file and the system's
// reason ("kirolane: cannot open read file 'x.txt': No such file or directory"),
// the hint lines only after an error about the input's content (statuses 20, 30,
// 50, 60), which is what they speak of.
//
// Layer: run. Owns no state; ends with no fatal status of its own.
#ifndef KIROLANE_RUN_FATAL_REPORT_H_
#define KIROLANE_RUN_FATAL_REPORT_H_

#include "base/fatal.h"

namespace kirolane {

/// Writes the classic report of `e` (if it has one) to the console; returns its
/// status.
int reportFatal(const FatalError& e);

/// Writes the one-line report of `e` (if it has one), and for an error about the
/// input's content the hint lines, to the console; returns its status.
int reportFatalPlainly(const FatalError& e);

}  // namespace kirolane

#endif  // KIROLANE_RUN_FATAL_REPORT_H_
