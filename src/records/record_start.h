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

namespace kirolane {

/// The ID of the line examined before (up to 4 characters); "~~" at start.
extern char prevId[5];

/// Returns 1 when a line with `id` starts a new reference (its ID is the record-start
/// ID and differs from the line's before), else 0; remembers `id` in prevId.
int isNewRef(const char* id);

/// Sets prevId back to "~~", as at the start of an input.
void forgetPrevId();

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORD_START_H_
