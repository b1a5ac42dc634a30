// The report of a run that ended early: the "Fatal Error." lines on standard error
// and the hint on standard output, then the exit status.
//
// Layer: run. Owns no table; ends with no fatal status of its own.
#ifndef KIROLANE_RUN_FATAL_REPORT_H_
#define KIROLANE_RUN_FATAL_REPORT_H_

#include "base/fatal.h"

namespace kirolane {

/// Writes the report of `e` (if it has one) to the console; returns its status.
int reportFatal(const FatalError& e);

}  // namespace kirolane

#endif  // KIROLANE_RUN_FATAL_REPORT_H_
