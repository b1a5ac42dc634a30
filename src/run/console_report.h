// The console reports of a run: the table chosen by the input, the progress
// numbers or the progress line, and the closing summary.
//
// Layer: run. Owns no table and reads none; ends with no fatal status (a console
// write that fails is dropped).
#ifndef KIROLANE_RUN_CONSOLE_REPORT_H_
#define KIROLANE_RUN_CONSOLE_REPORT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kirolane {

/// The progress line of a run in the option form (--progress=line, or auto on a
/// terminal): one line of the console, redrawn in place at most once per
/// interval with the references started, the bytes read, and when the inputs'
/// size is known the percentage and an estimate of the time left, and the rate.
/// The first drawing starts a line of its own ("\n", as "Working ..." does); each
/// later one goes back to its start ("\r") and blanks what is left of the text
/// before. Each is one write of the console. The text is cut to the terminal's
/// width, so that it stays one line.
class ProgressLine {
 public:
  /// `totalBytes`: the size of all the inputs; 0 when it is not known (an input
  /// that is no regular file). `columns`: the terminal's width, 0 when not known.
  /// The time is counted from here.
  ProgressLine(std::chrono::nanoseconds interval, std::uint64_t totalBytes, int columns);

  /// Where the run stands: `refs` references started, `bytes` bytes of the inputs
  /// read. Draws the line the first time, and again once the interval has passed
  /// since it was last drawn.
  void update(std::int64_t refs, std::uint64_t bytes);

  /// Blanks the line once it is drawn, leaving the console at its start: the next
  /// text takes its place. Returns true when it was drawn.
  bool clear();

 private:
  void draw(std::int64_t refs, std::uint64_t bytes, std::chrono::steady_clock::time_point now);

  static constexpr std::size_t kMaxText = 120;

  std::chrono::nanoseconds interval_;
  std::uint64_t totalBytes_;
  std::size_t width_;  // the most characters the line may hold
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawnAt_{};
  bool drawn_ = false;
  std::size_t shown_ = 0;  // the length of the text on the line
};

/// Writes the progress line's next number: "Working ..." before the first.
void showProgress(std::int64_t count, int step);
/// Writes the closing banner and the reference count, after a blank line.
void showSummary(std::int64_t count);
/// Writes the same where the console stands (a cleared progress line).
void showSummaryInPlace(std::int64_t count);
/// Writes the summary's line of --unique: "Duplicates left out: N".
void showDuplicatesLeftOut(std::int64_t count);
/// Writes the summary's lines of --latest: "Replaced by a later form: N" and
/// "Left out as deleted: N".
void showLatestLeftOut(std::int64_t replaced, std::int64_t deleted);
/// Writes the summary's line of XML inputs' deleted citations: "Deleted citations: N".
void showDeletedCitations(std::int64_t count);
/// Writes the line that says `pubmed` of the run's `inputs` inputs were found to
/// be PubMed exports and take the built-in PubMed table (before the progress line).
void showPubmedTableChosen(std::size_t pubmed, std::size_t inputs);

}  // namespace kirolane

#endif  // KIROLANE_RUN_CONSOLE_REPORT_H_
