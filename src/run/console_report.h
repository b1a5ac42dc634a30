// The console reports of a run: the table chosen by the input, the progress line
// and the closing summary.
//
// Layer: run. Owns no table and reads none; ends with no fatal status (a console
// write that fails is dropped).
#ifndef KIROLANE_RUN_CONSOLE_REPORT_H_
#define KIROLANE_RUN_CONSOLE_REPORT_H_

#include <cstddef>
#include <cstdint>

namespace kirolane {

/// Writes the progress line's next number: "Working ..." before the first.
void showProgress(std::int64_t count, int step);
/// Writes the closing banner and the reference count.
void showSummary(std::int64_t count);
/// Writes the line that says `pubmed` of the run's `inputs` inputs were found to
/// be PubMed exports and take the built-in PubMed table (before the progress line).
void showPubmedTableChosen(std::size_t pubmed, std::size_t inputs);

}  // namespace kirolane

#endif  // KIROLANE_RUN_CONSOLE_REPORT_H_
