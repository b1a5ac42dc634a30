// The console reports of a run: the progress line and the closing summary.
//
// Layer: run. Owns no table and reads none; ends with no fatal status (a console
// write that fails is dropped).
#ifndef KIROLANE_RUN_CONSOLE_REPORT_H_
#define KIROLANE_RUN_CONSOLE_REPORT_H_

namespace kirolane {

/// Writes the progress line's next number: "Working ..." before the first.
void showProgress(int count, int step);
/// Writes the closing banner and the reference count.
void showSummary(int count);

}  // namespace kirolane

#endif  // KIROLANE_RUN_CONSOLE_REPORT_H_
