#include "run/translate.h"

#include <cstdint>
#include <limits>
#include <new>

#include "base/program_limits.h"
#include "base/reports.h"
#include "config/id_table.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/id_set.h"
#include "records/latest_forms.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "records/translation.h"
#include "run/console_report.h"
#include "run/notice.h"

namespace kirolane {

namespace {

// Progress numbers are held back while the output writes a block behind (see
// DosWriter::writeBehind and HeldProgress). A run whose block write fails ends as
// if at that block, and shows no number that came after it; so a number is shown
// only once the block that was being written when it came is known to be written.

[[noreturn]] void blockWriteFailed(HeldProgress& held) {
  held = {};  // the numbers after the failed block are never shown
  fatalError(kRecordWriteFailed);
}

// Shows the numbers held back once their block is written: when it is no longer
// being written, or a later block has been handed over. Fatal "fcn WriteRecToFile"
// / "write failed" / 80 when their block failed.
void releaseHeld(HeldProgress& held, const DosWriter& out) {
  if (held.first == 0) return;
  const bool later = out.blocksBehind() != held.block;
  if (!later && out.writing()) return;
  if (!later && out.error()) blockWriteFailed(held);
  const HeldProgress h = held;
  held = {};
  for (std::int64_t n = h.first; n <= h.last; n += kProgressStep) showProgress(n, kProgressStep);
}

void progressAt(HeldProgress& held, const DosWriter& out, std::int64_t count) {
  releaseHeld(held, out);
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
  if (out.error()) blockWriteFailed(held);
  showProgress(count, kProgressStep);
}

// Waits for the block being written behind and shows what was held back: the run
// as it stands once its writes are done. Fatal as releaseHeld, and when any block
// failed.
void settleWrites(HeldProgress& held, DosWriter& out) {
  out.drain();
  releaseHeld(held, out);
  if (out.error()) blockWriteFailed(held);
}

// A line that belongs to no field. A table that knows the tags of its inputs'
// format drops those it leaves out without a word, and their continuation lines
// with them; any other ID raises notice 3 (only its first message counts: in a
// PubMed export every fifth line or so has a tag the table does not take, so the
// ones after it are passed by here), and is kept when the run names them.
void unrecognized(Translation& t) {
  const SplitLine& sl = t.splitLine;
  const bool continuation = sl.id[0] == ' ';
  const bool format = !t.table.formatTags.empty();
  if (continuation && format) return;  // its tag line decided
  // Without a name to keep, a notice raised once is all there is to do.
  if (!t.settings.nameUnknownIds && !format && t.notices.raised[kNoticeUnrecognized]) return;
  std::uint32_t key = 0;
  const bool keyed = !continuation && keyOfId(sl, &key);
  if (format && keyed) {
    // Runs of the same dropped tag (PHST, OT, ...) look it up once.
    if (key == t.lastFormatTag) return;
    if (t.table.formatIndex.find(key) != 0) {
      t.lastFormatTag = key;
      return;
    }
  }
  if (!t.notices.raised[kNoticeUnrecognized]) {
    Notice(t.notices, kUnrecognizedText, kNoticeUnrecognized);
  }
  if (!t.settings.nameUnknownIds || !keyed) return;
  std::vector<std::uint32_t>& ids = t.notices.unknownIds;
  if (!ids.empty() && ids.back() == key) return;
  for (const std::uint32_t k : ids) {
    if (k == key) return;
  }
  ids.push_back(key);
}

// A reference larger than the reader holds: its texts so far are copied into
// its values, and the rest of it line by line.
void letGoOfRef(void* t) { copySpansToValues(*static_cast<Translation*>(t)); }

// Writes the reference gathered, unless --unique leaves it out.
// --latest: true when a later form or a deletion names the PMID of the reference
// gathered, which is then left out (counted, its place noted). Out of the line
// loop, as are the other options' steps, so that the loop keeps the line's
// functions inline.
[[gnu::noinline]] bool leftOutForLatest(Translation& t, const DosWriter& out) {
  const LatestFate fate = t.latest->fate();
  if (fate == LatestFate::kWrite) return false;
  ++(fate == LatestFate::kReplaced ? t.replaced : t.deleted);
  if (t.droppedAt != nullptr) t.droppedAt->push_back(out.offset());
  return true;
}

// --latest: notes the PMID of a PMID line (see leftOutForLatest).
[[gnu::noinline]] void notePmidForLatest(Translation& t, std::string_view line) {
  if (std::uint32_t pmid = 0; pmidOfTagLine(line, &pmid)) t.latest->pmidLine(pmid);
}

void writeRef(Translation& t, DosWriter& out) {
  if (t.latest != nullptr && !t.dropRef && leftOutForLatest(t, out)) return;
  if (t.dropRef) {
    ++t.duplicates;
    // Nothing is written for it: it started where the output stands.
    if (t.droppedAt != nullptr) t.droppedAt->push_back(out.offset());
    return;
  }
  WriteRecToFile(t, *t.sink);
}

// With --unique, the reference that `line` starts is left out when its
// record-start value (the line's text after its tag, without its line end and the
// blanks at its ends, its quotes taken as a value takes them) was written before;
// an empty value is never a duplicate. The value is read from the line itself: a
// table need not keep the record-start tag as a column, and then its text is not
// split. Fatal "AppdLnToRef" / memory / 120 (only for a value with a quote to
// convert).
[[gnu::noinline]] void decideUniqueRef(Translation& t, std::string_view line);

// As decideUniqueRef, which only --unique calls (out of the line loop, which it
// would make too large to keep the line's functions inline).
inline void decideRef(Translation& t, std::string_view line) {
  if (t.unique != nullptr) decideUniqueRef(t, line);
}

void decideUniqueRef(Translation& t, std::string_view line) {
  std::string_view v = line.size() > kTagPrefix ? line.substr(kTagPrefix) : std::string_view();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\r')) {
    v.remove_suffix(1);
  }
  if (t.quotes == Quotes::kToApostrophe && v.find('"') != std::string_view::npos) {
    t.uniqueValue.clear();
    try {
      appendLineText(t.uniqueValue, v, t.quotes);
    } catch (const std::bad_alloc&) {
      fatalError(kFieldNoMemory);
    }
    v = t.uniqueValue.view();
  }
  t.dropRef = !t.unique->insert(v);
  try {
    if (t.dropRef && t.droppedIds != nullptr) {
      t.droppedIds->append(v);
      t.droppedIds->push_back('\n');
    } else if (!t.dropRef && t.keptIds != nullptr) {
      t.keptIds->insert(v);
    }
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
}

// PubMed Central's export puts a reference's PMC line before its PMID line, and
// PubMed's among its other lines: with a PubMed table a PMC line that has a
// column is held until the next line, and belongs to the reference that line
// starts, or else to the one being gathered, in its place among the lines.
bool holdsLine(const Translation& t) {
  if (!t.table.pubmed) return false;
  std::string_view id(t.splitLine.id);
  while (!id.empty() && id.back() == ' ') id.remove_suffix(1);
  return id == "PMC";
}

// Adds the held line to the reference being gathered, the split line left as it
// was. Fatal as AppdLnToRef. Out of the line loop, with what it calls inlined
// into it: the loop stays the one caller of procsLine and AppdLnToRef, which the
// compiler then keeps inline there (called, they cost an old table's line about
// a tenth more instructions).
[[gnu::noinline, gnu::flatten]] void addHeldLineNow(Translation& t) {
  t.leadingHeld = false;
  const SplitLine current = t.splitLine;
  DosReader* const runs = t.runs;
  t.runs = nullptr;  // its continuation lines come through the loop
  if (procsLine(t, t.leadingLine) == LineClass::kInField) AppdLnToRef(t);
  t.runs = runs;
  t.splitLine = current;
}

// Holds `line` (see holdsLine). Fatal "AppdLnToRef" / memory / 120.
[[gnu::noinline]] void holdLine(Translation& t, std::string_view line) {
  try {
    t.leadingLine.assign(line);
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
  t.leadingHeld = true;
}

// Adds the held line, if any (see addHeldLineNow).
inline void addHeldLine(Translation& t) {
  if (t.leadingHeld) addHeldLineNow(t);
}

// What the main loop works with beside the translation: its input and output,
// the progress, and the references started, which end the loop at `refCap`.
struct MainLoop {
  DosReader& in;
  DosWriter& out;
  const Progress& progress;
  int refCap;
  int refCount = 0;
};

// Takes one input line into the translation: a line that starts a reference
// writes the one before (when loop.refCount is 1 or more) and counts the new one;
// the one that reaches loop.refCap ends the runs of continuation lines
// (Translation::runs). Returns 0, or 1 for an odd input line (which stops the
// loop).
int takeLine(Translation& t, std::string_view line, MainLoop& loop) {
  DosReader& in = loop.in;
  DosWriter& out = loop.out;
  const Progress& progress = loop.progress;
  int* const refCount = &loop.refCount;
  const int refCap = loop.refCap;
  // (A read of kInputReadMax characters is odd with an old table only; a PubMed
  // table's limit lies beyond it.)
  if (line.empty() || (line.size() >= kInputReadMax && line.size() >= t.readMax)) {
    Notice(t.notices, kOddLineText, kNoticeOddLine);
    return 1;
  }
  const LineClass rc = procsLine(t, line);
  // The record start is decided before the text is stored, so the text of the line
  // that starts a reference is the first of the new reference. Skipped lines come
  // here too, with the ID of the last tag line, which starts nothing.
  const int newRef = startsNewRef(t);
  if (newRef == 0) addHeldLine(t);  // the held line was the reference's own
  switch (newRef) {
    case 0:
      break;
    case 1:
      if (*refCount >= 1) writeRef(t, out);
      decideRef(t, line);
      if (t.latest != nullptr) t.latest->startRef();
      InitRef(t);
      addHeldLine(t);  // it came just before this reference's first line
      if (t.spans) {
        // The reader keeps the reference from this line on, and its texts are
        // left there until it is written.
        in.hold(line.data(), letGoOfRef, &t);
        beginSpans(t, in);
      }
      ++*refCount;
      // The run ends at this line: no continuation line after it is read.
      if (*refCount >= refCap) t.runs = nullptr;
      // The progress count goes on across the inputs of a run.
      if (progress.shown && (progress.countBefore + *refCount) % kProgressStep == 0) {
        // The line shows where the run stands and holds nothing back: what it
        // shows is not kept once it is redrawn.
        if (progress.line != nullptr) {
          progress.line->update(progress.countBefore + *refCount,
                                progress.bytesBefore + in.bytesRead());
        } else {
          progressAt(t.held, out, progress.countBefore + *refCount);
        }
      }
      break;
    default:  // isNewRef gives 0 or 1; kept as the program's own check (status 130)
      fatalError(kSwitchFailed);
  }
  if (t.latest != nullptr) notePmidForLatest(t, line);  // after the line's start decided
  switch (rc) {
    case LineClass::kSkipped:
      // A tag line too long for an old table is skipped, but not without a word.
      if (!t.notices.raised[kNoticeLongLine] && isOverlongTagLine(t.table, line)) {
        Notice(t.notices, kLongLineText, kNoticeLongLine);
      }
      break;
    case LineClass::kNoField:
      unrecognized(t);
      break;
    case LineClass::kInField:
      if (newRef == 0 && holdsLine(t)) {
        holdLine(t, line);
        break;
      }
      AppdLnToRef(t);
      break;
    default:  // procsLine gives one of the three; kept as the program's own check (status 130)
      fatalError(kSwitchFailed);
  }
  return 0;
}

}  // namespace

int translateInput(Translation& t, DosReader& in, DosWriter& out, const Progress& progress,
                   int* started) {
  InitRef(t);  // an empty reference, before any line
  t.spans = spansFit(t);
  t.runs = t.table.pubmed ? &in : nullptr;
  int last = 0;
  bool readToEnd = false;
  // Old tables stop at the reference limit of the program's first data space; a
  // PubMed table only where the count would overflow.
  MainLoop loop{in, out, progress, t.table.pubmed ? std::numeric_limits<int>::max() : kRefCap};
  const int refCap = loop.refCap;
  int& refCount = loop.refCount;
  try {
    std::string_view line;
    for (;;) {
      if (!in.readCLine(t.readMax, &line)) {
        readToEnd = true;
        break;
      }
      last = takeLine(t, line, loop);
      if (last == 1 || refCount >= refCap) break;
    }
    // The reference being gathered is the last of the input, unless the data
    // broke off inside it: the rows before it are written, then the run ends.
    if (const FatalError* failure = in.failure()) {
      if (!in.failureCutsRecord() && refCount >= 1) {
        addHeldLine(t);
        writeRef(t, out);
      }
      throw *failure;
    }
    if (refCount >= 1) {
      addHeldLine(t);
      writeRef(t, out);
    }
    t.leadingHeld = false;
    t.runs = nullptr;
    in.release();
    settleWrites(t.held, out);
  } catch (...) {  // a fatal error or std::bad_alloc, on its way to the caller
    if (started != nullptr) *started = refCount;
    t.runs = nullptr;
    in.release();
    // A block written behind that failed came before this error: it ends the run.
    settleWrites(t.held, out);
    throw;
  }
  if (started != nullptr) *started = refCount;
  NoticeRegistry& log = t.notices;
  if (refCount < 1) {
    if (in.inflating()) {
      Notice(log, kNotTextInGzipText, kNoticeNotTextInGzip);
    } else {
      Notice(log, kNothingText, kNoticeNothing);
    }
  }
  if (refCount >= refCap) Notice(log, kTooManyRefsText, kNoticeTooManyRefs);
  if (last == 1) Notice(log, kTranslationText, kNoticeTranslation);
  if (in.error()) Notice(log, kReadErrorText, kNoticeReadError);
  // A Ctrl-Z ends the data; whatever stands after it is not translated.
  if (readToEnd && in.dataAfterCtrlZ()) Notice(log, kAfterCtrlZText, kNoticeAfterCtrlZ);
  if (t.replacedBytes) Notice(log, kNotUtf8Text, kNoticeNotUtf8);
  // The bytes of a csv or tsv output are the input's: said once per input, with
  // the option that converts them.
  if (t.format != OutputFormat::kJsonl && (t.settings.sayNotUtf8 || t.table.pubmed) &&
      in.notUtf8()) {
    Notice(log, kNotUtf8KeptText, kNoticeNotUtf8Kept);
  }
  // Once per input, however many bytes had no character in its character set.
  if (in.replacedBytes() > 0) Notice(log, kNotInEncodingText, kNoticeNotInEncoding);
  return refCount;
}

}  // namespace kirolane
