#include "run/translate.h"

#include <cstdint>
#include <limits>
#include <new>

#include "base/fatal.h"
#include "base/program_limits.h"
#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/console_report.h"
#include "run/notice.h"

namespace kirolane {

namespace {

// Progress numbers held back while the output writes a block behind (see
// DosWriter::writeBehind): first and last (0 for none), and the block they wait
// for. A run whose block write fails ends as if at that block, and shows no number
// that came after it; so a number is shown only once the block that was being
// written when it came is known to be written.
struct HeldProgress {
  int first = 0;
  int last = 0;
  std::uint64_t block = 0;  // out.blocksBehind() when the first was held
};
thread_local HeldProgress held;

[[noreturn]] void blockWriteFailed() {
  held = {};  // the numbers after the failed block are never shown
  // The program's established where-text for a failed output write.
  fatalError("fcn WriteRecToFile", "write failed", kExitWriteFailed);
}

// Shows the numbers held back once their block is written: when it is no longer
// being written, or a later block has been handed over. Fatal "fcn WriteRecToFile"
// / "write failed" / 80 when their block failed.
void releaseHeld(const DosWriter& out) {
  if (held.first == 0) return;
  const bool later = out.blocksBehind() != held.block;
  if (!later && out.writing()) return;
  if (!later && out.error()) blockWriteFailed();
  const HeldProgress h = held;
  held = {};
  for (int n = h.first; n <= h.last; n += kProgressStep) showProgress(n, kProgressStep);
}

void progressAt(const DosWriter& out, int count) {
  releaseHeld(out);
  // Numbers still held keep their place: a number never goes out before them, also
  // when the block they wait for was written just after releaseHeld looked.
  if (held.first != 0 || out.writing()) {
    if (held.first == 0) {
      held.first = count;
      held.block = out.blocksBehind();
    }
    held.last = count;
    return;
  }
  if (out.error()) blockWriteFailed();
  showProgress(count, kProgressStep);
}

// Waits for the block being written behind and shows what was held back: the run
// as it stands once its writes are done. Fatal as releaseHeld, and when any block
// failed.
void settleWrites(DosWriter& out) {
  out.drain();
  releaseHeld(out);
  if (out.error()) blockWriteFailed();
}

// translate() on the split line and ref array it is handed, with the record-start
// ID's key: the main loop looks its thread's own up once, not for every line.
int translateLine(std::string_view line, DosWriter& out, int* refCount, const LineRules& rules,
                  SplitLine& sl, RefArray& r, RefIdKey refKey) {
  // (A read of kInputReadMax characters is odd with an old table only; a PubMed
  // table's limit lies beyond it.)
  if (line.empty() || (line.size() >= kInputReadMax && line.size() >= lineReadMax())) {
    Notice("Odd input line. Input file isn't text?", kNoticeOddLine);
    return 1;
  }
  const int rc = procsLine(line, sl, rules.quotes);
  // The record start is decided before the text is stored, so the text of the line
  // that starts a reference is the first of the new reference. Skipped lines come
  // here too, with the ID of the last tag line, which starts nothing.
  switch (isNewRefOf(sl, refKey)) {
    case 0:
      break;
    case 1:
      if (*refCount >= 1) WriteRecToFile(r, out, rules.quotes);
      InitRef(r);
      ++*refCount;
      // The progress count goes on across the inputs of a run.
      if ((rules.countBefore + *refCount) % kProgressStep == 0 && !rules.quiet) {
        progressAt(out, rules.countBefore + *refCount);
      }
      break;
    default:  // isNewRef gives 0 or 1; kept as the program's own check (status 130)
      fatalError("function translate", "switch failed", kExitBadCall);
  }
  switch (rc) {
    case -2:
      // A tag line too long for an old table is skipped, but not without a word.
      if (NoticeLog.flag[kNoticeLongLine] != 'Y' && isOverlongTagLine(line)) {
        Notice("Line too long: skipped.", kNoticeLongLine);
      }
      break;
    case -1:
      // Only the first one counts; in a PubMed export every fifth line or so has a
      // tag the table does not take, so the ones after it are passed by here.
      if (NoticeLog.flag[kNoticeUnrecognized] != 'Y') {
        Notice("Unrecognized ID ignored.", kNoticeUnrecognized);
      }
      break;
    case 1:
      AppdLnToRef(r, sl);
      break;
    default:  // procsLine gives -2, -1 or 1; kept as the program's own check (status 130)
      fatalError("function translate", "switch failed", kExitBadCall);
  }
  return 0;
}

}  // namespace

Quotes quotesFor(bool keepQuotes, const IdTable& table) {
  return keepQuotes || table.pubmed ? Quotes::kKeep : Quotes::kToApostrophe;
}

int translate(std::string_view line, DosWriter& out, int* refCount, const LineRules& rules) {
  return translateLine(line, out, refCount, rules, splitLine, ref, refIdKey());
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
  bool readToEnd = false;
  SplitLine& sl = splitLine;
  RefArray& r = ref;
  const RefIdKey refKey = refIdKey();
  // Old tables stop at the reference limit of the program's first data space; a
  // PubMed table only where the count would overflow.
  const int refCap = ids().pubmed ? std::numeric_limits<int>::max() : kRefCap;
  try {
    std::string_view line;
    const std::size_t readMax = lineReadMax();
    for (;;) {
      if (!in.readCLine(readMax, &line)) {
        readToEnd = true;
        break;
      }
      last = translateLine(line, out, &refCount, rules, sl, r, refKey);
      if (last == 1 || refCount >= refCap) break;
    }
    if (refCount >= 1) translateEnd(out, rules);
    settleWrites(out);
  } catch (...) {  // a fatal error or std::bad_alloc, on its way to the caller
    if (rules.started != nullptr) *rules.started = refCount;
    // A block written behind that failed came before this error: it ends the run.
    settleWrites(out);
    throw;
  }
  if (rules.started != nullptr) *rules.started = refCount;
  if (refCount < 1) Notice("Nothing translated!", kNoticeNothing);
  if (refCount >= refCap) Notice("Too many references to handle!", kNoticeTooManyRefs);
  if (last == 1) Notice("Error in translation.", kNoticeTranslation);
  if (in.error()) Notice("Error reading input file.", kNoticeReadError);
  // A Ctrl-Z ends the data; whatever stands after it is not translated.
  if (readToEnd && in.dataAfterCtrlZ()) Notice("Data after Ctrl-Z ignored.", kNoticeAfterCtrlZ);
  return refCount;
}

int translateStream(DosReader& in, DosWriter& out) {
  const int refCount = translateInput(in, out);
  // The output is complete: make sure it reached the file before the run reports.
  if (!out.close()) fatalError("translateFile", "write failed", kExitWriteFailed);
  Notice({}, kNoticeReport);
  showSummary(refCount);
  return statusOfNotices();
}

}  // namespace kirolane
