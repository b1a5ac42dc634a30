// State set-up for tests, fuzz targets and micro-benchmarks, which run the program's
// modules many times in one process. Not part of the program: the kirolane binary
// does not link it (it is the kirolane_test_support library).
//
// Layer: run. Writes every module's globals back to their start-up state; builds
// the ID table only through its owner's reader. Fatal: "readCfgFile" / "Memory
// Allocation Error" / 120.
#ifndef KIROLANE_RUN_TEST_RESET_H_
#define KIROLANE_RUN_TEST_RESET_H_

#include <string_view>

namespace kirolane {

/// Puts every global table back to its start-up state: idTable, splitLine, ref,
/// prevId and the notice registry, holding no memory.
void resetRunState();

/// Sets up idTable from `cfg` as the configuration reader reads a kirolane.cfg
/// that holds these bytes (replacing the whole table).
void setupIdsFromText(std::string_view cfg);

}  // namespace kirolane

#endif  // KIROLANE_RUN_TEST_RESET_H_
