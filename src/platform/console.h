// The console: the process-wide standard input, output and error streams
// (conIn, conOut, conErr), their redirection for a run driven in-process, and
// whether they are terminals. The only module of the program that keeps state
// for the whole process.
//
// Layer: platform. Reads no table and ends no run.
#ifndef KIROLANE_PLATFORM_CONSOLE_H_
#define KIROLANE_PLATFORM_CONSOLE_H_

#include "platform/line_reader.h"
#include "platform/text_writer.h"

namespace kirolane {

/// The three console streams. Standard output is unbuffered on a terminal, in
/// effect: its writes are gathered to at most one per 50 ms (see DosWriter::gather);
/// what it holds back goes out with its next write, before standard error writes,
/// before standard input is read, and at its flush at exit. Otherwise it is
/// block-buffered in 512 bytes. Standard error is always unbuffered.
DosReader& conIn();
DosWriter& conOut();
DosWriter& conErr();

/// True when standard input (standard output) is a terminal, which a person
/// types on (reads); false while the console is pointed elsewhere.
bool consoleInIsTerminal();
bool consoleOutIsTerminal();

/// Points the console streams elsewhere (nullptr restores the real ones), so that a
/// whole run can be driven in-process.
void redirectConsole(DosReader* in, DosWriter* out, DosWriter* err);

/// Flushes what the console has written to standard output so far and sends all of
/// its later standard-output text to standard error (conOut() is then conErr()):
/// for a run whose output is standard output, which must hold the data alone.
/// `false` undoes it.
void consoleOutToErr(bool on);

}  // namespace kirolane

#endif  // KIROLANE_PLATFORM_CONSOLE_H_
