// The program as run from the command line: --help and --version, then the ID table,
// the file names and the translation.
//
// Layer: run, the top of the library; only main.cpp sits above it. Owns no table:
// sets up idTable through config/ and hands over to the translation run. Fatal:
// whatever the table set-up, the file names and the translation run end with, and
// "main" / "Memory Allocation Error" / 120.
#ifndef KIROLANE_RUN_PROGRAM_H_
#define KIROLANE_RUN_PROGRAM_H_

namespace kirolane {

/// The whole program as run from the command line, with its options. Returns the
/// exit status of a completed run; a fatal error propagates as FatalError.
int runProgram(int argc, const char* const* argv);

/// The program's entry: runProgram with its fatal error reported, an allocation
/// failure that no routine reported itself as "main" / "Memory Allocation Error" /
/// 120, and standard output flushed. Returns the exit status.
int runMain(int argc, const char* const* argv);

}  // namespace kirolane

#endif  // KIROLANE_RUN_PROGRAM_H_
