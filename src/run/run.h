// Run control: the program's entry, the file names, the translation run with its
// record-start decision, the notice registry and the console reports.
// Owns the notice registry `NoticeLog`/`anyNotice` and the previous-ID memory
// `prevId`; reads idTable, drives the record handling.
#ifndef KIROLANE_RUN_RUN_H_
#define KIROLANE_RUN_RUN_H_

#include <array>
#include <string>
#include <string_view>

#include "program_limits.h"

namespace kirolane {

class DosReader;
class DosWriter;

// ---- notices: conditions that do not stop the run, listed once at its end ----

enum NoticeCode : int {
  kNoticeReport = 0,        // not a notice: asks for the report
  kNoticeTranslation = 1,   // the main loop stopped on an odd line
  kNoticeUnrecognized = 3,  // a line's ID is not in the table
  kNoticeOddLine = 4,       // a line starts with a zero byte or is far too long
  kNoticeTooManyRefs = 5,   // the reference cap was reached
  kNoticeNothing = 6,       // no reference was started
  kNoticeReadError = 7,     // the input could not be read to its end
};

struct NoticeRegistry {
  std::array<char, kNoticeCodeMax + 1> flag{};          // 'Y' once the code was raised
  std::array<std::string, kNoticeCodeMax + 1> message;  // the first message raised
};
extern NoticeRegistry NoticeLog;
extern char anyNotice;  // 'N' until the first notice call that returns

/// Records `message` under `code` (1 to 20; only a code's first message is kept),
/// or with code 0 writes the report of all recorded notices. Returns 0.
/// Fatal "Notice" / "Memory Allocation Error" / 120, "Notice" / "Bad message code" / 130.
int Notice(std::string_view message, int code);

// ---- console reports ----

/// Writes the progress line's next number: "Working ..." before the first.
void showProgress(int count, int step);
/// Writes the closing banner and the reference count.
void showSummary(int count);

// ---- file names ----

/// Takes the names from the command line or asks for them. Returns 0.
/// Fatal "getFileNm" / "Error in User Input" / 130 for three or more arguments.
int getFileNm(int argc, const char* const* argv, std::string& inName, std::string& outName);

/// Writes "prompt: " and reads one whole line as the name. Returns 0; ends the run
/// quietly with status 1 when nothing can be read or the name is empty.
int askFileNm(const char* prompt, std::string& name);

// ---- the translation run ----

extern char prevId[5];  // the ID of the line examined before (up to 4 characters); "~~" at start

/// Translates the file `inName` into the file `outName`. Returns 0.
/// Fatal "pname" / ... / 10 when a file cannot be used; see translateStream.
int translateFile(const std::string& inName, const std::string& outName);

/// Runs the main loop from `in` to `out`, records the notices, flushes and closes
/// `out`, writes the notice report and the summary. Returns 0.
/// Fatal "translateFile" / "write failed" / 80 when the output's last data fail.
int translateStream(DosReader& in, DosWriter& out);

/// Handles one input line (or, with `final` 1, writes the last reference).
/// Returns 0, or 1 for an odd input line.
int translate(std::string_view line, DosWriter& out, int* refCount, int final);

/// Returns 1 when a line with `id` starts a new reference, else 0; remembers `id`.
int isNewRef(const char* id);

/// The whole program as run from the command line, with its options. Returns the
/// exit status of a completed run; a fatal error propagates as FatalError.
int runProgram(int argc, const char* const* argv);

/// Puts every global table back to its start-up state (for repeated in-process runs).
void resetRunState();

}  // namespace kirolane

#endif  // KIROLANE_RUN_RUN_H_
