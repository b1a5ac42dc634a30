// kirolane: MEDLINE tagged text to comma-delimited fields.
#include "run/program.h"

int main(int argc, char** argv) { return kirolane::runMain(argc, argv); }
