// kirolane: MEDLINE tagged text to comma-delimited fields.
#include <csignal>

#include "run/translator.h"

int main(int argc, char** argv) {
  // A reader of standard output that goes away must not kill the run: a console
  // write then fails quietly, and a failed write of the output is status 80.
  std::signal(SIGPIPE, SIG_IGN);
  return kirolane::runMain(argc, argv);
}
