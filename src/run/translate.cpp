#include "run/translate.h"

#include "base/fatal.h"
#include "base/program_limits.h"
#include "platform/dos_text.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/console_report.h"
#include "run/notice.h"

namespace kirolane {

// The reader serves the longest line a PubMed table takes.
static_assert(kLongInputReadMax <= DosReader::kMaxLongLimit);

int translate(std::string_view line, DosWriter& out, int* refCount, const LineRules& rules) {
  // (A read of kInputReadMax characters is odd with an old table only; a PubMed
  // table's limit lies beyond it.)
  if (line.empty() || (line.size() >= kInputReadMax && line.size() >= lineReadMax())) {
    Notice("Odd input line. Input file isn't text?", kNoticeOddLine);
    return 1;
  }
  const int rc = procsLine(line, splitLine, rules.quotes);
  // The record start is decided before the text is stored, so the text of the line
  // that starts a reference is the first of the new reference. Skipped lines come
  // here too, with the ID of the last tag line, which starts nothing.
  switch (isNewRef(splitLine.id)) {
    case 0:
      break;
    case 1:
      if (*refCount >= 1) WriteRecToFile(ref, out, rules.quotes);
      InitRef(ref);
      ++*refCount;
      // The progress count goes on across the inputs of a run.
      if ((rules.countBefore + *refCount) % kProgressStep == 0 && !rules.quiet) {
        showProgress(rules.countBefore + *refCount, kProgressStep);
      }
      break;
    default:  // isNewRef gives 0 or 1; kept as the program's own check (status 130)
      fatalError("function translate", "switch failed", kExitBadCall);
  }
  switch (rc) {
    case -2:
      break;
    case -1:
      // Only the first one counts; in a PubMed export every fifth line or so has a
      // tag the table does not take, so the ones after it are passed by here.
      if (NoticeLog.flag[kNoticeUnrecognized] != 'Y') {
        Notice("Unrecognized ID ignored.", kNoticeUnrecognized);
      }
      break;
    case 1:
      AppdLnToRef(ref, splitLine);
      break;
    default:  // procsLine gives -2, -1 or 1; kept as the program's own check (status 130)
      fatalError("function translate", "switch failed", kExitBadCall);
  }
  return 0;
}

void translateEnd(DosWriter& out, const LineRules& rules) {
  WriteRecToFile(ref, out, rules.quotes);
}

int translateInput(DosReader& in, DosWriter& out, const LineRules& rules) {
  // Each input starts afresh: no previous ID, no line seen, an empty reference.
  forgetPrevId();
  clearSplitLine();
  InitRef(ref);
  int refCount = 0;
  int last = 0;
  std::string_view line;
  const std::size_t readMax = lineReadMax();
  while (in.readCLine(readMax, &line)) {
    last = translate(line, out, &refCount, rules);
    if (last == 1 || refCount >= kRefCap) break;
  }
  if (refCount < 1) {
    Notice("Nothing translated!", kNoticeNothing);
  } else {
    translateEnd(out, rules);
  }
  if (refCount >= kRefCap) Notice("Too many references to handle!", kNoticeTooManyRefs);
  if (last == 1) Notice("Error in translation.", kNoticeTranslation);
  if (in.error()) Notice("Error reading input file.", kNoticeReadError);
  return refCount;
}

int translateStream(DosReader& in, DosWriter& out) {
  const int refCount = translateInput(in, out);
  // The output is complete: make sure it reached the file before the run reports.
  if (!out.close()) fatalError("translateFile", "write failed", kExitWriteFailed);
  Notice({}, kNoticeReport);
  showSummary(refCount);
  return 0;
}

}  // namespace kirolane
