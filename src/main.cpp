// kirolane: MEDLINE tagged text to comma-delimited fields.
#include <csignal>
#include <new>

#include "base/fatal.h"
#include "platform/dos_text.h"
#include "run/fatal_report.h"
#include "run/program.h"

int main(int argc, char** argv) {
  // A reader of standard output that goes away must not kill the run: a console
  // write then fails quietly, and a failed write of the output is status 80.
  std::signal(SIGPIPE, SIG_IGN);
  int status = kirolane::kExitDone;
  try {
    status = kirolane::runProgram(argc, argv);
  } catch (const kirolane::FatalError& e) {
    status = kirolane::reportFatal(e);
  } catch (const std::bad_alloc&) {
    status = kirolane::reportFatal({"main", "Memory Allocation Error", kirolane::kExitNoMemory});
  }
  kirolane::conOut().flush();
  return status;
}
