// kirolane: MEDLINE tagged text to comma-delimited fields.
#include <csignal>

#include "run/translator.h"

int main(int argc, char** argv) {
  // A reader of standard output that goes away must not kill the run: a console
  // write then fails quietly, and a failed write of the output is status 80.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor a file size limit (ulimit -f): a write past it then fails as on a full
  // disk, status 80 with its report, and the output keeps what was written.
  std::signal(SIGXFSZ, SIG_IGN);
  return kirolane::runMain(argc, argv);
}
