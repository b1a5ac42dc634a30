#include "run/translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "base/program_limits.h"
#include "platform/dos_text.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/console_report.h"
#include "run/notice.h"

namespace kirolane {

namespace {

// The output goes out in large writes: on a local file system each write costs a
// fair share of the whole run, and a few hundred of them for a largest download
// are far cheaper than thousands.
constexpr std::size_t kOutputBlock = std::size_t{1024} * 1024;

// Opens the output for writing without truncating it first, so that a name that
// turns out to be the input file can still be refused with the file intact.
int openOutput(const std::string& outName, const struct stat& inSt) {
  const int fd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fatalError("pname", "cannot open write file", kExitFileError);
  struct stat outSt;
  if (::fstat(fd, &outSt) != 0) {
    ::close(fd);
    fatalError("pname", "cannot open write file", kExitFileError);
  }
  if (outSt.st_dev == inSt.st_dev && outSt.st_ino == inSt.st_ino) {
    ::close(fd);
    fatalError("pname", "input and output are the same file", kExitFileError);
  }
  // An empty file is left as it is: truncating it would gain nothing, and on ext4
  // a file truncated to zero is written out to the disk when it is closed
  // (auto_da_alloc), which makes the close wait for the disk.
  if (S_ISREG(outSt.st_mode) && outSt.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    fatalError("pname", "cannot open write file", kExitFileError);
  }
  return fd;
}

}  // namespace

// The reader serves the longest line a PubMed table takes.
static_assert(kLongInputReadMax <= DosReader::kMaxLongLimit);

int translate(std::string_view line, DosWriter& out, int* refCount) {
  // (A read of kInputReadMax characters is odd with an old table only; a PubMed
  // table's limit lies beyond it.)
  if (line.empty() || (line.size() >= kInputReadMax && line.size() >= lineReadMax())) {
    Notice("Odd input line. Input file isn't text?", kNoticeOddLine);
    return 1;
  }
  const int rc = procsLine(line, splitLine);
  // The record start is decided before the text is stored, so the text of the line
  // that starts a reference is the first of the new reference. Skipped lines come
  // here too, with the ID of the last tag line, which starts nothing.
  switch (isNewRef(splitLine.id)) {
    case 0:
      break;
    case 1:
      if (*refCount >= 1) WriteRecToFile(ref, out);
      InitRef(ref);
      ++*refCount;
      if (*refCount % kProgressStep == 0) showProgress(*refCount, kProgressStep);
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

void translateEnd(DosWriter& out) { WriteRecToFile(ref, out); }

int translateStream(DosReader& in, DosWriter& out) {
  int refCount = 0;
  int last = 0;
  std::string_view line;
  const std::size_t readMax = lineReadMax();
  while (in.readCLine(readMax, &line)) {
    last = translate(line, out, &refCount);
    if (last == 1 || refCount >= kRefCap) break;
  }
  if (refCount < 1) {
    Notice("Nothing translated!", kNoticeNothing);
  } else {
    translateEnd(out);
  }
  if (refCount >= kRefCap) Notice("Too many references to handle!", kNoticeTooManyRefs);
  if (last == 1) Notice("Error in translation.", kNoticeTranslation);
  if (in.error()) Notice("Error reading input file.", kNoticeReadError);
  // The output is complete: make sure it reached the file before the run reports.
  if (!out.close()) fatalError("translateFile", "write failed", kExitWriteFailed);
  Notice({}, kNoticeReport);
  showSummary(refCount);
  return 0;
}

int translateFile(const std::string& inName, const std::string& outName) {
  const int inFd = ::open(inName.c_str(), O_RDONLY | O_CLOEXEC);
  if (inFd < 0) fatalError("pname", "cannot open read file", kExitFileError);
  DosReader in(inFd);
  struct stat inSt;
  if (::fstat(inFd, &inSt) != 0) fatalError("pname", "cannot open read file", kExitFileError);
  DosWriter out(openOutput(outName, inSt), kOutputBlock, false, true);
  return translateStream(in, out);
}

}  // namespace kirolane
