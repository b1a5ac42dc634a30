// The record-start decision: whether a line opens a new reference.
//
// Layer: records, above config. It lives here, beside the other record rules, and
// not in the run that asks it: the run hands each line to records/ and acts on the
// answers, and records/ reads only config/ below it, so a line's data flow one way
// (run -> records -> config -> platform, base).
// Owns the previous-ID memory `prevId`; reads idTable.refId. Ends with no fatal
// status.
#ifndef KIROLANE_RECORDS_RECORD_START_H_
#define KIROLANE_RECORDS_RECORD_START_H_

#include <cstdint>

#include "records/split_line.h"

namespace kirolane {

/// The ID of the line examined before (up to 4 characters); "~~" at start. One per
/// thread, as all of a translation's state: inputs translated at once on threads
/// of their own do not share it.
extern thread_local char prevId[5];

/// Returns 1 when a line with `id` starts a new reference (its ID is the record-start
/// ID and differs from the line's before), else 0; remembers `id` in prevId.
int isNewRef(const char* id);

/// The record-start ID packed as isNewRefOf compares it; not usable for an ID of
/// more than four characters.
struct RefIdKey {
  std::uint32_t key = 0;
  bool usable = false;
};
/// idTable.refId's key (the table is read once, not for every line).
RefIdKey refIdKey();

/// isNewRef(sl.id) for the ID of a split line, which lies in its five bytes, with
/// the key refIdKey() gave: the same answer, the ID compared as one word (the IDs
/// of a PubMed export are of two, three and four characters, and a loop over
/// their bytes mispredicts its end).
int isNewRefOf(const SplitLine& sl, RefIdKey ref);

/// Sets prevId back to "~~", as at the start of an input.
void forgetPrevId();

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORD_START_H_
