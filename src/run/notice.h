// Notices: conditions that do not stop the run, recorded as they arise and listed
// once at its end.
//
// Layer: run. Owns the notice registry `NoticeLog` and its flag `anyNotice`; reads
// no other table. Fatal: "Notice" / "Memory Allocation Error" / 120, "Notice" /
// "Bad message code" / 130.
#ifndef KIROLANE_RUN_NOTICE_H_
#define KIROLANE_RUN_NOTICE_H_

#include <array>
#include <string>
#include <string_view>

#include "base/program_limits.h"

namespace kirolane {

enum NoticeCode : int {
  kNoticeReport = 0,        // not a notice: asks for the report
  kNoticeTranslation = 1,   // the main loop stopped on an odd line
  kNoticeUnrecognized = 3,  // a line's ID is not in the table
  kNoticeOddLine = 4,       // a line starts with a zero byte or is far too long
  kNoticeTooManyRefs = 5,   // the reference cap was reached
  kNoticeNothing = 6,       // no reference was started
  kNoticeReadError = 7,     // the input could not be read to its end
  kNoticeLongLine = 8,      // a tag line skipped for its length (old tables)
  kNoticeAfterCtrlZ = 9,    // data after the Ctrl-Z that ended an input
};

struct NoticeRegistry {
  std::array<char, kNoticeCodeMax + 1> flag{};          // 'Y' once the code was raised
  std::array<std::string, kNoticeCodeMax + 1> message;  // the first message raised
};
/// One per thread: a thread that translates an input of its own keeps its notices
/// apart, and the run takes them over in input order (mergeNotices). It registers
/// no destructor with the C library (see `ref` in records/ref_array.h): a thread
/// that ends gives its memory back by swapping it with an empty one.
extern thread_local NoticeRegistry& NoticeLog;
extern thread_local char anyNotice;  // 'N' until the first notice call that returns

/// Records `message` under `code` (1 to 20; only a code's first message is kept),
/// or with code 0 writes the report of all recorded notices. Returns 0 (the
/// program's routines that can only succeed or end the run keep an int result).
int Notice(std::string_view message, int code);

/// The status of a run that ends normally with the notices recorded:
/// kExitStoppedEarly when one says that an input was not read to its end (the
/// main loop stopped at an odd line, at the reference limit or at a read error:
/// notices 1, 5 and 7), else kExitDone.
int statusOfNotices();

/// Records the notices of `other` that this thread's registry lacks, as if they
/// were raised here after its own (a code keeps its first message).
void mergeNotices(const NoticeRegistry& other, char otherAny);

}  // namespace kirolane

#endif  // KIROLANE_RUN_NOTICE_H_
