#include "platform/console.h"

#include <unistd.h>

#include <chrono>
#include <cstddef>

namespace kirolane {

namespace {

constexpr std::size_t kConsoleBlock = 512;
// A terminal shows the progress numbers no later than this: at most one write per
// interval, instead of one per number (each costs the terminal far more time than
// the translation of the five references between two numbers).
constexpr std::chrono::milliseconds kConsoleGather{50};

DosReader* inOverride = nullptr;
DosWriter* outOverride = nullptr;
DosWriter* errOverride = nullptr;
bool outToErr = false;

// The real console streams, each set up once, at its first use. Standard error
// and standard input settle what standard output holds back on a terminal.
// The console writers take no heap memory: a run that has run out of memory must
// still be able to report it.
DosWriter& makeStdOut() {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  static char buffer[kConsoleBlock];
  static DosWriter out(STDOUT_FILENO, buffer, sizeof buffer, terminal, false);
  if (terminal) out.gather(kConsoleGather);
  return out;
}

DosWriter& stdOut() {
  static DosWriter& out = makeStdOut();
  return out;
}

// Standard output is made first, so that it outlives the streams tied to it.
DosWriter& makeStdErr() {
  DosWriter& out = stdOut();
  static char buffer[kConsoleBlock];
  static DosWriter err(STDERR_FILENO, buffer, sizeof buffer, true, false);
  err.tie(&out);
  return err;
}

DosReader& makeStdIn() {
  DosWriter& out = stdOut();
  static DosReader in(STDIN_FILENO, false);
  in.tie(&out);
  return in;
}

}  // namespace

DosReader& conIn() {
  static DosReader& in = makeStdIn();
  return inOverride ? *inOverride : in;
}

DosWriter& conOut() {
  if (outToErr) return conErr();
  return outOverride ? *outOverride : stdOut();
}

DosWriter& conErr() {
  static DosWriter& err = makeStdErr();
  return errOverride ? *errOverride : err;
}

void consoleOutToErr(bool on) {
  if (on && !outToErr) conOut().flush();
  outToErr = on;
}

bool consoleInIsTerminal() { return inOverride == nullptr && isTerminal(STDIN_FILENO); }

bool consoleOutIsTerminal() { return outOverride == nullptr && isTerminal(STDOUT_FILENO); }

void redirectConsole(DosReader* in, DosWriter* out, DosWriter* err) {
  inOverride = in;
  outOverride = out;
  errOverride = err;
}

}  // namespace kirolane