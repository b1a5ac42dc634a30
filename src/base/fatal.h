// The one way a run stops early, and the exit statuses.
//
// Layer: base, the bottom one. It includes no other folder of the program, so that
// every layer above can end a run.
//
// fatalError() throws a FatalError that unwinds the run, so every stream that is
// open is flushed and closed on the way out; the program's entry point (or a test,
// or a fuzz target) catches it and reports it (run/fatal_report.h). Owns no table.
#ifndef KIROLANE_BASE_FATAL_H_
#define KIROLANE_BASE_FATAL_H_

namespace kirolane {

// Exit statuses, in the order of the program's established table.
enum ExitStatus : int {
  kExitDone = 0,           // run completed (notices may have been listed)
  kExitNoName = 1,         // a prompted file name was empty or could not be read
  kExitFileError = 10,     // input, output or the pair of them unusable
  kExitBadLine = 20,       // a tag line whose text is too long
  kExitFieldTooBig = 30,   // a field value outgrew its limit
  kExitStoppedEarly = 40,  // the run ended, but stopped before the end of an input
  kExitDisparity = 50,     // internal check: a grown value has the wrong length
  kExitRefArray = 60,      // internal check: the ref array was not set up
  kExitNoReference = 70,   // an input with bytes held no reference (the option form)
  kExitWriteFailed = 80,   // a write to the output file failed
  kExitNoMemory = 120,     // an allocation failed
  kExitBadCall = 130,      // wrong arguments, or an internal dispatch failed
};

/// Each exit status with what it means, as --help lists them: the only list of
/// them besides the enumeration above. A line feed in `meaning` goes on in a
/// line of its own.
struct ExitStatusMeaning {
  ExitStatus status;
  const char* meaning;
};
inline constexpr ExitStatusMeaning kExitStatusMeanings[] = {
    {kExitDone, "translation completed, every input to its end (notices are listed)"},
    {kExitNoName, "a prompted file name was empty or could not be read"},
    {kExitFileError,
     "the input cannot be opened (with an option: is a folder), the output\n"
     "cannot be created, both name the same file, the output holds a download\n"
     "(see --force), the -c file cannot be opened, or --encoding has no\n"
     "converter"},
    {kExitBadLine, "a tag line's text is too long"},
    {kExitFieldTooBig, "a field grew too large"},
    {kExitStoppedEarly, "the run stopped before the end of an input (notices 1, 5, 7)"},
    {kExitDisparity, "internal error: string/array disparity"},
    {kExitRefArray, "internal error: ref array not set up"},
    {kExitNoReference,
     "an input has bytes but no reference (with an option; a line says\n"
     "what it looks like)"},
    {kExitWriteFailed, "writing the output failed"},
    {kExitNoMemory, "out of memory"},
    {kExitBadCall, "a usage error (wrong options or names), or an internal dispatch error"},
};

struct FatalError {
  const char* where;  // nullptr: end quietly, without a report
  const char* what;
  int status;
  // For a report a person reads (the option form): what failed, in plain words
  // (nullptr: `what`), the file it concerns and the system's reason (an errno
  // value), where there are any. `file` points at a name that the run keeps.
  const char* plain = nullptr;
  const char* file = nullptr;
  int reason = 0;
  // A second line of the plain report: what to try instead (nullptr: none).
  const char* hint = nullptr;
  // Where in that file, for a report about its content: a byte offset (`line`
  // -1), or a line and column (from 1). -1: nowhere in particular.
  long long byte = -1;
  long long line = -1;
  long long column = -1;
};

/// Ends the run with the report "where: what" and `status`. Does not return.
[[noreturn]] void fatalError(const char* where, const char* what, int status);

/// Ends the run with `status` and no report. Does not return.
[[noreturn]] void quietExit(int status);

}  // namespace kirolane

#endif  // KIROLANE_BASE_FATAL_H_
