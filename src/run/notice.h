// Notices: conditions that do not stop the run, recorded as they arise in the
// registry of the translation that meets them, gathered into the run's registry
// input by input, and listed once at its end.
//
// Layer: run. Works on the registries it is handed (records/translation.h); owns
// no state. Fatal: "Notice" / "Bad message code" / 130.
#ifndef KIROLANE_RUN_NOTICE_H_
#define KIROLANE_RUN_NOTICE_H_

#include <string>
#include <string_view>

#include "base/reports.h"
#include "records/translation.h"

namespace kirolane {

/// Records `message` (one of the program's notice texts, base/reports.h) under
/// `code` (1 to 20; only a code's first message is kept) in `log`, or with code
/// 0 writes the report of all that `log` holds to the console. Returns 0 (the
/// program's routines that can only succeed or end the run keep an int result).
int Notice(NoticeRegistry& log, std::string_view message, int code);

/// Writes the report of all that `log` holds to the console as Notice(log, {}, 0)
/// does, with notice 3's line naming the IDs behind it (the first five, then how
/// many more): "Unrecognized ID ignored: XY, QQ and 3 more."
void writeNamedNoticeReport(const NoticeRegistry& log);

/// The text of notice `code` (raised) of `log` as the named report writes it
/// (notice 3's naming its IDs when it kept them).
std::string noticeText(const NoticeRegistry& log, int code);

/// Records the notices of `other` that `log` lacks, as if they were raised there
/// after its own (a code keeps its first message).
void mergeNotices(NoticeRegistry& log, const NoticeRegistry& other);

/// The status of a run that ends normally with the notices of `log`:
/// kExitStoppedEarly when one says that an input was not read to its end (the
/// main loop stopped at an odd line, at the reference limit or at a read error:
/// notices 1, 5 and 7), else kExitDone.
int statusOfNotices(const NoticeRegistry& log);

}  // namespace kirolane

#endif  // KIROLANE_RUN_NOTICE_H_
