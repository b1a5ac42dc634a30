// The program as run from the command line: --help and --version, then the ID
// table, the file names and the translation, made into one plan (run/run_files.h).
// Its entry, runMain, is declared in the library's own entry, run/translator.h.
//
// Layer: run, the top of the library; only main.cpp sits above it. Owns no state.
// Fatal: whatever the table set-up, the file names and the translation run end
// with, and "main" / "Memory Allocation Error" / 120.
#ifndef KIROLANE_RUN_PROGRAM_H_
#define KIROLANE_RUN_PROGRAM_H_

#include "run/translator.h"

#endif  // KIROLANE_RUN_PROGRAM_H_
