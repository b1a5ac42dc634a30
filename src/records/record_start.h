// The record-start decision: whether a line opens a new reference.
//
// Layer: records, above config. It lives here, beside the other record rules, and
// not in the run that asks it: the run hands each line to records/ and acts on the
// answers, and records/ reads only config/ below it, so a line's data flow one way
// (run -> records -> config -> platform, base).
// Works on the previous-ID memory of the translation it is handed; reads the
// table's refId. Owns no state. Ends with no fatal status.
#ifndef KIROLANE_RECORDS_RECORD_START_H_
#define KIROLANE_RECORDS_RECORD_START_H_

#include <cstdint>

#include "records/split_line.h"

namespace kirolane {
struct IdTable;
struct Translation;
}  // namespace kirolane

namespace kirolane {

/// The ID of the line examined before (up to 4 characters), "~~" at the start of
/// an input, which no ID can equal; `key` is its first four bytes packed as
/// startsNewRef compares them (a little-endian machine's packing of "~~").
struct PrevId {
  char id[5] = "~~";
  std::uint32_t key = 0x7e7e;
};

/// The record-start ID packed as startsNewRef compares it; not usable for an ID of
/// more than four characters.
struct RefIdKey {
  std::uint32_t key = 0;
  bool usable = false;
};
/// The key of `table`'s record-start ID (the table is read once, not for every
/// line).
RefIdKey refIdKey(const IdTable& table);

/// Returns 1 when the line in t.splitLine starts a new reference: its ID is the
/// record-start ID and differs from t.prevId, the ID of the line examined before;
/// else 0. Remembers the ID in t.prevId, whatever the result. The ID lies in the
/// split line's five bytes and is compared as one word: the IDs of a PubMed export
/// are of two, three and four characters, and a loop over their bytes mispredicts
/// its end. (An int, not a bool: inlined in the main loop, a bool result costs an
/// old table's run 1.5 % more instructions.)
int startsNewRef(Translation& t);

/// Remembers a continuation line's ID (three blanks) in `prev`, as startsNewRef
/// does for such a line: for lines that are known to start nothing (the
/// record-start ID is no blank one) and so are not tested one by one.
void rememberBlankId(PrevId& prev);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORD_START_H_
