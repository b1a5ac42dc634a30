#include "run/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_limits.h"
#include "base/reports.h"
#include "config/id_table.h"
#include "output/format_writer.h"
#include "output/text_escapes.h"
#include "platform/console.h"
#include "platform/descriptor_hints.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/id_set.h"
#include "records/input_kind.h"
#include "records/latest_forms.h"
#include "records/pubmed_xml.h"
#include "run/console_report.h"
#include "run/file_names.h"
#include "run/jobs.h"
#include "run/latest_pass.h"
#include "run/notice.h"
#include "run/table_choice.h"
#include "run/translate.h"
#include "run/translator.h"

namespace kirolane {

namespace {

// The program's established reports of a failed output write: while the records
// are written, and when the finished output is closed.
[[noreturn]] void recordWriteFailed() { fatalError(kRecordWriteFailed); }
[[noreturn]] void closeFailed() { fatalError(kCloseFailed); }

// How a file is named in a report: "-" is standard input or output.
const char* shownName(const std::string& name, bool output) {
  if (name == "-") return output ? "standard output" : "standard input";
  return name.c_str();
}

// Ends the run with `report` about the file `name` (which the run keeps), with
// the system's reason `reason` (0: none).
[[noreturn]] void failOn(FatalError report, const std::string& name, bool output, int reason) {
  report.file = shownName(name, output);
  report.reason = reason;
  throw report;
}

// Where a run that ends with a fatal error was: the input being taken, and the
// system's reason of a failed write of the output, when known. And the
// references each input taken gave (-1: not taken).
struct FailedAt {
  std::size_t input = 0;
  int reason = 0;
  std::vector<std::int64_t> counts;
};

struct Input {
  std::unique_ptr<DosReader> file;  // null for standard input
  // For PubMed XML: its tagged text, read from the file's reader.
  std::unique_ptr<PubmedXmlSource> xml;
  std::unique_ptr<DosReader> tagged;
  DosReader* reader = nullptr;  // what the run translates
  struct stat st {};
  bool isStdin = false;
  int fd = -1;  // the file's descriptor (not standard input's)
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens every input, in order. Standard input is the console's reader, so that
// what a prompt left unread stays there. With `refuseFolders` a folder ends the
// run as an input that cannot be opened ("Is a directory").
std::vector<Input> openInputs(const std::vector<std::string>& names, bool refuseFolders) {
  std::vector<Input> inputs(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    Input& in = inputs[i];
    if (names[i] == "-") {
      in.isStdin = true;
      in.reader = &conIn();
      if (::fstat(STDIN_FILENO, &in.st) != 0) in.st = {};
      continue;
    }
    const int fd = ::open(names[i].c_str(), O_RDONLY | O_CLOEXEC);
    // "pname" is the program's established where-text for its file names.
    if (fd < 0) failOn(kCannotOpenRead, names[i], false, errno);
    in.fd = fd;
    in.file = std::make_unique<DosReader>(fd);
    in.reader = in.file.get();
    if (::fstat(fd, &in.st) != 0) failOn(kCannotOpenRead, names[i], false, errno);
    if (refuseFolders && S_ISDIR(in.st.st_mode)) failOn(kCannotOpenRead, names[i], false, EISDIR);
  }
  return inputs;
}

// Reads each input that is PubMed XML (input_kind.h, or every input with
// --input=xml) as its tagged text.
// What input `in` holds: as --input says, else as its first bytes look.
DataKind kindOf(Input& in, InputChoice choice) {
  if (choice != InputChoice::kAuto) {
    return choice == InputChoice::kText ? DataKind::kTaggedText : DataKind::kPubmedXml;
  }
  return dataKindOf(*in.reader);
}

void readXmlAsTagged(std::vector<Input>& inputs, InputChoice choice) {
  for (Input& in : inputs) {
    if (kindOf(in, choice) != DataKind::kPubmedXml) continue;
    in.xml = std::make_unique<PubmedXmlSource>(*in.reader);
    in.tagged = std::make_unique<DosReader>(*in.xml);
    in.reader = in.tagged.get();
  }
}

// --latest: input i is the file the first pass read, its size and time as they
// were when it was opened. Ends the run when not ("pname" / "input changed while
// it was read" / 10).
void checkUnchanged(const RunPlan& plan, const std::vector<Input>& inputs) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    struct stat now {};
    if (::fstat(in.fd, &now) != 0) failOn(kCannotReadInput, plan.options.inputs[i], false, errno);
    if (now.st_size != in.st.st_size || now.st_mtim.tv_sec != in.st.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != in.st.st_mtim.tv_nsec) {
      failOn(kInputChanged, plan.options.inputs[i], false, 0);
    }
  }
}

// --latest's first pass over the inputs, each a file that can be read twice.
void findLatest(const RunPlan& plan, std::vector<Input>& inputs, LatestForms* forms) {
  std::vector<DosReader*> readers;
  std::vector<DataKind> kinds;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].isStdin || !S_ISREG(inputs[i].st.st_mode)) {
      failOn(kNotReadTwice, plan.options.inputs[i], false, 0);
    }
    readers.push_back(inputs[i].reader);
    kinds.push_back(kindOf(inputs[i], plan.options.input));
  }
  findLatestForms(readers, kinds, plan.options.inputs, plan.threads, forms);
  checkUnchanged(plan, inputs);
}

// Writes the PMIDs of the deleted citations of the XML inputs, one a line, to
// `name` (none: nowhere). Returns how many there are.
std::int64_t writeDeleted(const std::string& name, const std::vector<Input>& inputs) {
  std::int64_t count = 0;
  for (const Input& in : inputs) {
    if (in.xml) count += static_cast<std::int64_t>(in.xml->deleted().size());
  }
  if (name.empty()) return count;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) failOn(kCannotOpenWrite, name, true, errno);
  DosWriter out(fd, kOutputBlock, false, true);
  for (const Input& in : inputs) {
    if (!in.xml) continue;
    for (const std::string& pmid : in.xml->deleted()) {
      out.putPlain(pmid);
      out.put("\n");
    }
  }
  if (!out.close()) failOn(kCannotOpenWrite, name, true, out.reason());
  return count;
}

// --unique over the whole run: the record-start IDs written so far, in input
// order, and the references left out for repeating one.
struct UniqueIds {
  IdSet seen;
  std::int64_t duplicates = 0;
  // --duplicates (`list`): per input, the IDs it wrote, and those it left out,
  // each followed by a line feed.
  bool list = false;
  std::vector<IdSet> keptBy;
  std::vector<std::string> droppedBy;
};

// --duplicates: a header line, then one line per reference left out, in input
// order: its record-start value, the input it was left out of and the input that
// wrote the copy kept (the first input that holds the value), separated by tabs
// and ended by a line feed; a tab, CR, LF or backslash in a value or a name is
// written \t, \r, \n, \\ ("-" names standard input). Fatal "translateFile" /
// "write failed" / 80 when the file cannot be written.
void writeDuplicates(DosWriter& out, const RunPlan& plan, const UniqueIds& unique) {
  out.putBytes("id\tleft_out_of\tkept_in\n");
  for (std::size_t i = 0; i < unique.droppedBy.size(); ++i) {
    std::string_view ids = unique.droppedBy[i];
    for (std::size_t end; (end = ids.find('\n')) != std::string_view::npos;
         ids.remove_prefix(end + 1)) {
      const std::string_view id = ids.substr(0, end);
      std::size_t kept = i;
      for (std::size_t j = 0; j < i; ++j) {
        if (unique.keptBy[j].contains(id)) {
          kept = j;
          break;
        }
      }
      putTsvText(out, id, id.size());
      out.putBytes("\t");
      putTsvText(out, plan.options.inputs[i], plan.options.inputs[i].size());
      out.putBytes("\t");
      putTsvText(out, plan.options.inputs[kept], plan.options.inputs[kept].size());
      out.putBytes("\n");
    }
  }
  if (!out.close()) failOn(kCloseFailed, plan.options.duplicatesFile, true, out.reason());
}

// The table of each input, and the built-in tables that inputs chose. Not moved
// or copied: `of` points at its own tables.
struct RunTables {
  RunTables() = default;
  RunTables(const RunTables&) = delete;
  RunTables& operator=(const RunTables&) = delete;

  IdTable medline;
  IdTable pubmed;
  std::vector<const IdTable*> of;  // input i's table (the plan's, or one of these)
  // What input i's start showed, when it was looked at (a run without a table,
  // or one that explains its inputs); else empty.
  std::vector<InputStart> starts;
  const LatestForms* latest = nullptr;  // --latest: the first pass's table of PMIDs
};

// --latest: the references of the run left out for a later form of their PMID,
// and for a deletion.
struct LeftOut {
  std::int64_t replaced = 0;
  std::int64_t deleted = 0;
};

// A run over files: its plan, the inputs opened for it and the tables they take,
// and what its outputs share (the notices gathered in input order, the progress
// line, the threads of -j, --unique's IDs, the references --latest left out,
// where a fatal error found the run), held once, so that each step takes only
// what varies from call to call (translateFiles).
class FileRun {
 public:
  explicit FileRun(const RunPlan& plan) : plan_(plan) {}
  FileRun(const FileRun&) = delete;
  FileRun& operator=(const FileRun&) = delete;

  /// translateFiles() of the plan.
  int run();

 private:
  void openAll();
  void prepareOutputs();
  void writeOutputs();
  int report();
  std::int64_t writeOutput(const std::string& name, std::size_t first, std::size_t last,
                           TranslateJobs* jobs);
  std::int64_t writeOutputOfJob(const std::string& name, std::size_t i);
  struct Output;
  int translateHere(TranslateOptions& options, std::size_t i, DosWriter& to);
  int writeHere(Output& o, std::size_t i);
  int takeFromThread(Output& o, JobResult& r, std::size_t i);
  bool translateAgain(std::size_t i);
  int takeJob(const JobResult& r, std::size_t i, std::uint64_t at, std::uint64_t failedAt,
              std::int64_t countBefore);
  void showProgressOf(std::int64_t before, int count, std::uint64_t bytes) const;

  const RunPlan& plan_;
  std::vector<Input> inputs_;
  std::optional<LatestForms> latestForms_;  // --latest: the first pass's table of PMIDs
  RunTables tables_;
  // The mode the run gives an output it creates (with -j -d, a thread's file
  // named as its output).
  mode_t newMode_ = 0666;
  NoticeRegistry notices_;  // every input's, in input order
  std::optional<ProgressLine> progressLine_;
  ProgressLine* line_ = nullptr;  // progressLine_'s, when there is one
  // With -j the inputs are translated at once; what the run shows and writes is
  // still done here, in input order, as without.
  std::unique_ptr<TranslateJobs> jobs_;
  std::int64_t total_ = 0;  // the references started in the outputs written so far
  std::optional<UniqueIds> uniqueIds_;
  UniqueIds* unique_ = nullptr;  // uniqueIds_'s, with --unique
  std::unique_ptr<DosWriter> duplicatesOut_;
  FailedAt failed_;
  LeftOut left_;
};

// Ends the run (status 130) before any output is made: inputs that chose
// different tables cannot share one output, whose rows must all have one shape.
[[noreturn]] void tablesDiffer(const std::vector<std::string>& names,
                               const std::vector<InputStart>& starts) {
  std::string line = "kirolane: the inputs need different tables (";
  for (const ChosenTable p : {ChosenTable::kPubmed, ChosenTable::kMedline}) {
    line.append(p == ChosenTable::kPubmed ? "pubmed:" : "; medline:");
    const char* sep = " ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (starts[i].table != p) continue;
      line.append(sep).append("'").append(names[i]).append("'");
      sep = ", ";
    }
  }
  line.append("): give -d DIR to write each input with its own table, or -t TABLE to use one");
  line.append(" (see kirolane --help)\n");
  conErr().put(line);
  quietExit(kExitBadCall);
}

// The tables of the inputs: the one set up for the run, or for a run without
// one, the built-in table each input chooses (table_choice.h); an input that
// chooses none takes the PubMed table when every input that chose one chose it,
// else the eleven-field table. Into one output the inputs must all choose the
// same one. Says which inputs took the PubMed table by looking. Fills `t`, which
// starts empty.
void chooseTables(const RunPlan& plan, const std::vector<Input>& inputs, RunTables& t) {
  if (plan.table) {
    // Only files are looked at: a stream (standard input, a pipe) would be waited
    // for before the first output is made; one that gives nothing is not explained.
    if (plan.explainInputs) {
      for (const Input& in : inputs) {
        t.starts.push_back(S_ISREG(in.st.st_mode) ? lookAtStart(*in.reader) : InputStart{});
      }
    }
    t.of.assign(inputs.size(), &*plan.table);
    return;
  }
  std::size_t pubmedCount = 0;
  std::size_t medlineCount = 0;
  for (const Input& in : inputs) {
    InputStart& start = t.starts.emplace_back(lookAtStart(*in.reader));
    // PubMed XML is read as PubMed's tagged text, also when it holds no record
    // (an update file of deletions only).
    if (in.xml != nullptr) start.table = ChosenTable::kPubmed;
    pubmedCount += start.table == ChosenTable::kPubmed ? 1 : 0;
    medlineCount += start.table == ChosenTable::kMedline ? 1 : 0;
  }
  const bool mixed = pubmedCount > 0 && medlineCount > 0;
  if (mixed && !plan.perInput) tablesDiffer(plan.options.inputs, t.starts);
  const bool noneTakePubmed = pubmedCount > 0 && medlineCount == 0;
  std::vector<bool> pubmed(inputs.size());
  std::size_t takePubmed = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ChosenTable c = t.starts[i].table;
    pubmed[i] = c == ChosenTable::kPubmed || (c == ChosenTable::kNone && noneTakePubmed);
    takePubmed += pubmed[i] ? 1 : 0;
  }
  if (takePubmed > 0) t.pubmed = builtinIds(true);
  if (takePubmed < inputs.size()) t.medline = builtinIds(false);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    t.of.push_back(pubmed[i] ? &t.pubmed : &t.medline);
  }
  if (pubmedCount > 0 && plan.announceTable) showPubmedTableChosen(pubmedCount, inputs.size());
}

// True when the output `name` is standard output or the same file as standard
// output (/dev/stdout, or standard output redirected to it).
bool isStdout(const std::string& name) {
  if (name == "-") return true;
  struct stat outSt {};
  struct stat st {};
  return ::fstat(STDOUT_FILENO, &outSt) == 0 && ::stat(name.c_str(), &st) == 0 &&
         sameFile(st, outSt);
}

// Looks the output name up before it is opened: the same file as an input is
// refused untouched, even one that could not be opened for writing (a folder, a
// read-only file). Standard input or output takes part only as a regular file (a
// terminal may well be both).
void checkNotAnInput(const std::string& name, const std::vector<Input>& inputs) {
  const bool toStdout = name == "-";
  struct stat st {};
  if (toStdout ? ::fstat(STDOUT_FILENO, &st) != 0 : ::stat(name.c_str(), &st) != 0) return;
  for (const Input& in : inputs) {
    if ((in.isStdin || toStdout) && !(S_ISREG(in.st.st_mode) && S_ISREG(st.st_mode))) continue;
    if (sameFile(st, in.st)) failOn(kSameFile, name, true, 0);
  }
}

// Refuses (status 10, before any output is made) to write over the output `name`
// when it is a regular file that begins as a MEDLINE or PubMed download does
// (beginsAsDownload): `kirolane pubmed-1.txt pubmed-2.txt` names two exports, not
// an input and its output. --force writes over it.
void checkNotADownload(const std::string& name) {
  if (name == "-") return;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;  // unreadable: nothing shows it is a download
  std::vector<char> head(DosReader::kMaxPeek);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!beginsAsDownload(std::string_view(head.data(), got))) return;
  conErr().put(
      "kirolane: will not write over '" + name +
      "': it begins as a MEDLINE or PubMed download does (give --force to write over it)\n");
  quietExit(kExitFileError);
}

// Opens the output for writing without truncating it first, so that a name that
// turns out to be an input (a link made since the look-up) can still be refused
// with the file intact.
int openOutput(const std::string& outName, const std::vector<Input>& inputs) {
  const int fd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) failOn(kCannotOpenWrite, outName, true, errno);
  struct stat outSt;
  if (::fstat(fd, &outSt) != 0) {
    const int why = errno;
    ::close(fd);
    failOn(kCannotOpenWrite, outName, true, why);
  }
  for (const Input& in : inputs) {
    if (!in.isStdin && sameFile(outSt, in.st)) {
      ::close(fd);
      failOn(kSameFile, outName, true, 0);
    }
  }
  // An empty file is left as it is: truncating it would gain nothing, and on ext4
  // a file truncated to zero is written out to the disk when it is closed
  // (auto_da_alloc), which makes the close wait for the disk.
  if (S_ISREG(outSt.st_mode) && outSt.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    const int why = errno;
    ::close(fd);
    failOn(kCannotOpenWrite, outName, true, why);
  }
  // Into a pipe, a whole output block fits at once: the writes do not wait for the
  // reader to take each 64 KiB.
  enlargePipe(fd, kOutputPipeSize);  // nothing for a file that is no pipe
  return fd;
}

// The bytes read of the inputs before input i (each read to its end, or as far as
// the run took it).
std::uint64_t bytesReadBefore(const std::vector<Input>& inputs, std::size_t i) {
  std::uint64_t bytes = 0;
  for (std::size_t k = 0; k < i; ++k) bytes += inputs[k].reader->bytesRead();
  return bytes;
}

// The progress of `count` references after `before`, as the main loop shows it
// while it translates: the numbers, or the progress line at `bytes` read.
void FileRun::showProgressOf(std::int64_t before, int count, std::uint64_t bytes) const {
  if (!plan_.showProgress) return;
  if (line_ != nullptr) {
    if (count > 0) line_->update(before + count, bytes);
    return;
  }
  for (std::int64_t n = before + 1; n <= before + count; ++n) {
    if (n % kProgressStep == 0) showProgress(n, kProgressStep);
  }
}

// Input i's result, once its thread is done; nullptr when there are no threads.
// What the console holds back is shown before the wait.
JobResult* waitForJob(TranslateJobs* jobs, std::size_t i) {
  if (jobs == nullptr) return nullptr;
  conOut().settle();
  return &jobs->wait(i);
}

// An offset of the output that no write failed before.
constexpr std::uint64_t kNoFailure = ~std::uint64_t{0};

// The end of the block that a write failing at `failedAt` fell in. The output goes
// out in blocks of kOutputBlock at fixed offsets (DosWriter), and the main loop
// shows a progress number only once the blocks handed over before it are written:
// after that failure no number is shown whose reference starts at this offset or
// later, and the run ends once the output reaches it ("fcn WriteRecToFile"), or
// at its end if it never does ("translateFile").
std::uint64_t failedBlockEnd(std::uint64_t failedAt) {
  return (failedAt / kOutputBlock + 1) * kOutputBlock;
}

// How many references of a thread's translation started before its offset
// `limit`: the first at its start (after the header row, with `header`), each
// further one where the record line before it ends, and those --unique left out
// where they would have started. Read from the translation itself, once, when a
// run ends at a failed write.
int referencesBefore(const JobResult& r, std::uint64_t limit, bool header, OutputFormat format) {
  if (r.count == 0 || limit == 0 || r.fd < 0) return 0;
  // A line that ends at `limit` (its line feed at limit - 1) starts the next
  // reference too late.
  const std::uint64_t scan = limit - 1;
  std::array<char, std::size_t{64} * 1024> buf;
  bool quoted = false;
  std::uint64_t ends = 0;
  for (std::uint64_t at = 0; at < scan;) {
    const std::uint64_t left = scan - at;
    const std::size_t want = left < buf.size() ? static_cast<std::size_t>(left) : buf.size();
    const ssize_t got = ::pread(r.fd, buf.data(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ends += countRecordEnds(std::string_view(buf.data(), static_cast<std::size_t>(got)), format,
                            &quoted);
    at += static_cast<std::uint64_t>(got);
  }
  std::uint64_t started = header ? ends : ends + 1;
  for (const std::uint64_t at : r.droppedAt) started += at < limit ? 1 : 0;
  return started < static_cast<std::uint64_t>(r.count) ? static_cast<int>(started) : r.count;
}

// Takes over what input i's thread did, its bytes having gone to offset `at` of
// the output, as if it had been done here: the progress numbers, the notices.
// With a write of the output that failed at `failedAt` (kNoFailure: none), the
// numbers are those the main loop would have shown, and the run ends with the
// failed write if the failed block is full within this input (see
// failedBlockEnd); its own fatal error came too late then. The progress line
// stands at the bytes read up to the end of the input. Returns its reference
// count.
int FileRun::takeJob(const JobResult& r, std::size_t i, std::uint64_t at, std::uint64_t failedAt,
                     std::int64_t countBefore) {
  const std::uint64_t bytes = bytesReadBefore(inputs_, i + 1);
  if (failedAt != kNoFailure) {
    const std::uint64_t blockEnd = failedBlockEnd(failedAt);
    if (at + static_cast<std::uint64_t>(r.size) >= blockEnd) {
      const std::uint64_t limit = blockEnd > at ? blockEnd - at : 0;
      // A thread's file begins with the header only as an output of its own (-d),
      // as startJobs set the threads up.
      const bool header = plan_.perInput && plan_.translation.header;
      showProgressOf(countBefore, referencesBefore(r, limit, header, plan_.translation.format),
                     bytes);
      recordWriteFailed();
    }
  }
  mergeNotices(notices_, r.notices);
  left_.replaced += r.replaced;
  left_.deleted += r.deleted;
  showProgressOf(countBefore, r.count, bytes);
  return r.count;
}

// True when `fd` is a regular file, which the threads of -j can write into at
// places of their own.
bool isRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Ends the placing of inputs into the output `fd` and cuts it to `size` bytes, for
// a run that keeps less than the threads may have placed: a write that failed
// there, or a run that ends before it has taken the input placed there.
void cutPlaced(TranslateJobs& jobs, int fd, std::uint64_t size) {
  jobs.endPlacing();
  static_cast<void>(::ftruncate(fd, static_cast<off_t>(size)));
}

// What the translation of each input of the run is asked beyond its table, by
// the run itself and by the threads of -j alike (each adds its own progress and
// what it writes first).
TranslateOptions translationOptions(const RunPlan& plan) {
  TranslateOptions o;
  o.settings = plan.translation;
  return o;
}

// With --unique, whether the run translates input i itself instead of taking its
// thread's translation, which knew only the IDs of its own input: when that input
// shares an ID with the inputs before it, the thread's translation is dropped and
// the input read again from its start, to be translated by the run with every ID
// written before. Else its IDs join those written. Asked of the inputs in order.
bool FileRun::translateAgain(std::size_t i) {
  if (unique_ == nullptr) return false;
  JobResult& r = jobs_->wait(i);
  if (!r.translated) return false;  // the run's already
  if (!r.ids.intersects(unique_->seen)) {
    unique_->seen.merge(r.ids);
    unique_->duplicates += r.duplicates;
    if (unique_->list) {
      try {
        unique_->keptBy[i].merge(r.ids);  // an input's IDs are those it wrote
      } catch (const std::bad_alloc&) {
        fatalError(kFieldNoMemory);
      }
      unique_->droppedBy[i] = std::move(r.droppedIds);
    }
    return false;
  }
  jobs_->finish(i);
  // A thread reads only regular files, which can be read again.
  if (!inputs_[i].reader->rewind()) failOn(kCannotOpenRead, plan_.options.inputs[i], false, errno);
  inputs_[i].reader->skipByteOrderMark();  // as when the run opened it
  return true;
}

// One output as writeOutput writes it: its writer and descriptor, the threads
// (none: every input is translated here), what an input translated here is
// asked, where the next input's bytes go (`at`), the offset of a write of the
// output that failed (kNoFailure: none), and whether the threads place their
// translations into it themselves.
struct FileRun::Output {
  DosWriter& out;
  int fd;
  TranslateJobs* jobs;
  TranslateOptions options;
  std::uint64_t at = 0;
  std::uint64_t failedAt = kNoFailure;
  bool placing = false;
};

// Input i translated here into `to`, as a translation of its own asked as
// `options` says; its fatal error ends the run once its notices are in. Returns
// its references started.
int FileRun::translateHere(TranslateOptions& options, std::size_t i, DosWriter& to) {
  if (unique_ != nullptr && unique_->list) {
    unique_->droppedBy[i].clear();
    options.droppedIds = &unique_->droppedBy[i];
    options.keptIds = &unique_->keptBy[i];
  }
  options.latestInput = i;
  const Translated t = translateReader(*tables_.of[i], *inputs_[i].reader, to, options);
  failed_.counts[i] = t.count;
  if (unique_ != nullptr) unique_->duplicates += t.duplicates;
  left_.replaced += t.replaced;
  left_.deleted += t.deleted;
  mergeNotices(notices_, t.notices);
  if (t.fatal) throw *t.fatal;
  return t.count;
}

// Input i of the output `o`, translated by the run itself (no thread took it, or
// translateAgain). Returns its references started.
int FileRun::writeHere(Output& o, std::size_t i) {
  if (o.failedAt != kNoFailure) {
    // The output failed before this input, so no block of it is written: a
    // writer whose every write fails (there is no descriptor) takes them, and
    // the input ends the run where the block of the failure is full.
    DosWriter lost(-1, kOutputBlock, false, false);
    lost.startAt(o.at);
    const int count = translateHere(o.options, i, lost);
    o.at = lost.offset();
    return count;
  }
  if (o.placing) {
    if (::lseek(o.fd, static_cast<off_t>(o.at), SEEK_SET) != static_cast<off_t>(o.at)) {
      recordWriteFailed();
    }
    o.out.startAt(o.at);
  }
  const int count = translateHere(o.options, i, o.out);
  o.at = o.out.offset();
  if (o.placing) {
    if (o.out.flush()) {
      o.jobs->placedByRun(i, static_cast<off_t>(o.at));
    } else {
      o.failedAt = o.out.written();
      failed_.reason = o.out.reason();
      o.placing = false;
      o.jobs->endPlacing();
    }
  }
  return count;
}

// Input i of the output `o`, as its thread translated it (`r`): its bytes placed
// by the threads or copied here, then taken over as if translated here (takeJob).
// Returns its references started.
int FileRun::takeFromThread(Output& o, JobResult& r, std::size_t i) {
  if (o.placing && r.placeFailed) {
    o.failedAt = static_cast<std::uint64_t>(r.at + r.placed);  // the bytes placed in a row
    failed_.reason = r.placeReason;
    o.placing = false;
    cutPlaced(*o.jobs, o.fd, o.failedAt);
  } else if (!o.placing && o.failedAt == kNoFailure && r.fd >= 0) {
    o.out.putFileBytes(r.fd);
    if (!o.out.drain()) {
      o.failedAt = o.out.written();
      failed_.reason = o.out.reason();
    }
  }
  failed_.counts[i] = r.count;
  // Inputs after this one may be being copied already: a run that ends here
  // stops them and keeps the output as far as it has taken it.
  int count = 0;
  try {
    count = takeJob(r, i, o.at, o.failedAt, o.options.countBefore);
  } catch (...) {
    if (o.placing) cutPlaced(*o.jobs, o.fd, o.at);
    throw;
  }
  o.at += static_cast<std::uint64_t>(r.size);
  o.jobs->finish(i);
  if (r.failed) throw FatalError(r.fatal);
  return count;
}

// Writes the inputs [first, last) to the output `name`: the header, then each input
// as a run of its own (or, with `jobs`, the translation its thread made), its
// progress the numbers or the line, the count going on from total_. Returns the
// references started.
// The output, the console and the status are the same with threads as without,
// also when a write of the output fails: the run then goes on taking the inputs,
// writing nothing more, until the block of the failure would be full (see
// failedBlockEnd).
std::int64_t FileRun::writeOutput(const std::string& name, std::size_t first, std::size_t last,
                                  TranslateJobs* jobs) {
  const bool toStdout = name == "-";
  if (toStdout) enlargePipe(STDOUT_FILENO, kOutputPipeSize);  // when it is a pipe
  const int fd = toStdout ? STDOUT_FILENO : openOutput(name, inputs_);
  DosWriter out(fd, kOutputBlock, false, !toStdout);
  // Translated here, a file's or a pipe's blocks are written while the next ones
  // are made.
  if (jobs == nullptr) out.writeBehind();
  // The inputs of one output share one table (chooseTables).
  const IdTable& table = *tables_.of[first];
  // Rows on the console's terminal start on a line of their own.
  DosWriter& console = conOut();
  if (plan_.explainInputs && console.midLine() && console.terminal() && isTerminal(STDOUT_FILENO) &&
      isStdout(name)) {
    console.put("\n");
    static_cast<void>(console.flush());  // a console that went away stops nothing
  }
  if (plan_.translation.bom) out.putBytes(kUtf8ByteOrderMark);
  if (plan_.translation.header) {
    writeHeaderRow(table, quotesFor(plan_.translation.keepQuotes, table, plan_.translation.format),
                   plan_.translation.format, out);
  }
  Output o{out, fd, jobs, translationOptions(plan_)};
  o.options.startsOutput = false;  // written above, once for the output
  o.options.progress = plan_.showProgress;
  o.options.progressLine = line_;
  if (unique_ != nullptr) o.options.unique = &unique_->seen;
  o.options.latest = tables_.latest;
  // Into a file the threads place their translations themselves, each after the
  // one before; elsewhere the run appends them through `out`, whose blocks fall
  // where they would without threads.
  // With --unique the run takes each input's translation in turn (translateAgain
  // decides on it only once every input before it is taken): the threads place
  // nothing.
  if (jobs != nullptr && !toStdout && unique_ == nullptr && isRegularFile(fd)) {
    if (out.flush()) {
      o.placing = true;
      jobs->placeInto(fd, static_cast<off_t>(out.offset()));
    } else {
      o.failedAt = out.written();
      failed_.reason = out.reason();
    }
  }
  o.at = out.offset();
  std::int64_t count = 0;
  // A fatal error leaves with where it was (see writeOutputs).
  try {
    for (std::size_t i = first; i < last; ++i) {
      failed_.input = i;
      JobResult* r = waitForJob(jobs, i);
      o.options.countBefore = total_ + count;
      o.options.bytesBefore = bytesReadBefore(inputs_, i);
      const bool again = r != nullptr && translateAgain(i);
      const bool here = r == nullptr || !r->translated || again;
      count += here ? writeHere(o, i) : takeFromThread(o, *r, i);
    }
    // The output is complete: make sure it reached the file before the run reports.
    // A write that failed within its last block is known here as it is without
    // threads.
    if (!out.close() || o.failedAt != kNoFailure) closeFailed();
  } catch (...) {
    if (failed_.reason == 0) failed_.reason = out.reason();
    throw;
  }
  return count;
}

// writeOutput() of input i alone into `name` (-d), with the translation its thread
// made (header included). An output that does not exist yet is the thread's file,
// given its name and the mode a new output gets (nothing is copied). Any other is
// opened as the run opens it, and so written as it would be: through a link, into
// a FIFO or a device, a file with other names, its mode and owner kept; the
// thread's bytes are copied in.
std::int64_t FileRun::writeOutputOfJob(const std::string& name, std::size_t i) {
  failed_.input = i;
  JobResult* r = waitForJob(jobs_.get(), i);
  if (!r->translated || translateAgain(i)) return writeOutput(name, i, i + 1, nullptr);
  const std::int64_t countBefore = total_;
  failed_.counts[i] = r->count;
  int count = 0;
  struct stat st {};
  if (r->fd >= 0 && ::lstat(name.c_str(), &st) != 0 && errno == ENOENT &&
      nameTemporary(r->fd, name, newMode_)) {
    count = takeJob(*r, i, 0, kNoFailure, countBefore);
  } else {
    // Through a buffer, as the run writes an output itself: the same blocks, and
    // so the same end when one of them fails.
    DosWriter out(openOutput(name, inputs_), kOutputBlock, false, true);
    std::uint64_t failedAt = kNoFailure;
    if (r->fd >= 0) out.putFileBytes(r->fd);
    if (!out.drain()) {
      failedAt = out.written();
      failed_.reason = out.reason();
    }
    count = takeJob(*r, i, 0, failedAt, countBefore);
    // A failed input's output is closed as the run unwinds, as without threads.
    if (!r->failed && !out.close()) {
      failed_.reason = out.reason();
      closeFailed();
    }
  }
  if (!jobs_->finish(i)) closeFailed();
  if (r->failed) throw FatalError(r->fatal);
  return count;
}

// The folder of the output `name`, where its threads' temporary files go.
std::string folderOf(const std::string& name) {
  if (name == "-") {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Threads for the inputs of a run with -j: the plain files among them (standard
// input and other streams are read by the run itself, in turn). Without the
// memory to set them up, none: the run translates every input itself.
std::unique_ptr<TranslateJobs> startJobs(const RunPlan& plan, const std::vector<Input>& inputs,
                                         const RunTables& tables) {
  if (plan.threads <= 1 || inputs.size() < 2) return nullptr;
  try {
    JobSetup setup;
    for (const Input& in : inputs) {
      setup.inputs.push_back(!in.isStdin && S_ISREG(in.st.st_mode) ? in.reader : nullptr);
    }
    setup.tempDir = plan.perInput ? plan.options.outputDir : folderOf(plan.outputs[0]);
    setup.tables = tables.of;
    setup.translation = translationOptions(plan);
    // With -d each temporary file becomes an output; with -o the run writes the
    // header and the mark once.
    setup.translation.startsOutput = plan.perInput;
    setup.unique = plan.options.unique;
    setup.latest = tables.latest;
    setup.threads = plan.threads;
    return std::make_unique<TranslateJobs>(std::move(setup));
  } catch (const std::bad_alloc&) {
    return nullptr;  // no thread was started
  }
}

// The progress line's interval (RunPlan::progressInterval): 100 ms, or the whole
// number of milliseconds that KIROLANE_PROGRESS_INTERVAL_MS gives.
std::chrono::milliseconds progressIntervalOfEnvironment() {
  constexpr std::chrono::milliseconds kInterval{100};  // ten drawings a second at most
  const char* v = std::getenv("KIROLANE_PROGRESS_INTERVAL_MS");
  if (v == nullptr || *v < '0' || *v > '9') return kInterval;
  const std::string_view text(v);
  long ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc{} || end != text.data() + text.size()) return kInterval;
  return std::chrono::milliseconds(ms);
}

// The progress line of the run, when it shows one: asked for, or the console a
// terminal with --progress=auto (unless the data go to that terminal too). The size of the inputs
// is known when they are all regular files.
std::optional<ProgressLine> progressLineOf(const RunPlan& plan, const std::vector<Input>& inputs) {
  if (!plan.showProgress || plan.options.progress == ProgressForm::kNumbers) return std::nullopt;
  DosWriter& console = conOut();
  if (plan.options.progress == ProgressForm::kAuto) {
    if (!console.terminal()) return std::nullopt;
    // The data on the same screen: a line redrawn in place would be torn by it.
    for (const std::string& name : plan.outputs) {
      if (isStdout(name) && isTerminal(STDOUT_FILENO)) return std::nullopt;
    }
  }
  std::uint64_t size = 0;
  for (const Input& in : inputs) {
    if (!S_ISREG(in.st.st_mode)) {
      size = 0;
      break;
    }
    size += static_cast<std::uint64_t>(in.st.st_size);
  }
  return std::optional<ProgressLine>(std::in_place, plan.progressInterval, size, console.columns());
}

// Notice 6's text for a run of several inputs of which some gave references and
// some none: "Nothing translated from 'b.txt'!", naming the first five of them,
// then how many more. Empty when notice 6 keeps its text.
std::string nothingTranslatedFrom(const std::vector<std::string>& names,
                                  const std::vector<std::int64_t>& counts) {
  std::vector<std::size_t> none;
  bool some = false;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) none.push_back(i);
    some = some || counts[i] > 0;
  }
  if (!some || none.empty()) return {};
  constexpr std::size_t kNamed = 5;
  std::string text = "Nothing translated from ";
  for (std::size_t k = 0; k < none.size() && k < kNamed; ++k) {
    if (k > 0) text.append(k + 1 == none.size() ? " and " : ", ");
    text.append("'").append(shownName(names[none[k]], false)).append("'");
  }
  if (none.size() > kNamed) {
    text.append(" and ").append(std::to_string(none.size() - kNamed)).append(" more");
  }
  text.append("!");
  return text;
}

// Says of the input `name`, which has bytes but gave no reference, what it
// looks like and what to do, in one line on standard error after the run's
// report.
void sayNoReference(const std::string& name, const InputStart& start, const IdTable& table) {
  DosWriter& out = conOut();
  DosWriter& err = conErr();
  out.settle();
  if (out.midLine() && (&out == &err || (isTerminal(1) && isTerminal(2)))) err.put("\n");
  std::string line = "kirolane: '";
  line.append(shownName(name, false)).append("' holds no ");
  if (start.looksLike != nullptr) {
    line.append("MEDLINE or PubMed reference: it looks like ").append(start.looksLike);
    line.append("; ").append(start.advice);
  } else {
    line.append("reference: no line starts one with the table's record-start ID '");
    line.append(table.refId).append("'");
    if (start.pubmedTags && !table.pubmed)
      line.append("; its lines have PubMed's tags: try -t pubmed");
  }
  line.append("\n");
  err.put(line);
}

}  // namespace

RunPlan makePlan(const RunOptions& opt, std::optional<IdTable> table) {
  RunPlan plan;
  plan.options = opt;
  plan.perInput = !opt.outputDir.empty();
  if (plan.perInput) {
    for (const std::string& in : opt.inputs)
      plan.outputs.push_back(outputNameInDir(opt.outputDir, in, opt.format));
  } else {
    plan.outputs.push_back(opt.output);
  }
  plan.table = std::move(table);
  TranslationSettings& translation = plan.translation;
  translation.keepQuotes = opt.keepQuotes;
  translation.format = opt.format;
  translation.header = opt.header;
  translation.bom = opt.bom;
  translation.encoding = opt.encoding;
  // A person reads the option form's report: it says which IDs were dropped.
  translation.nameUnknownIds = !opt.classic;
  // The classic form's console stays as it was for an old table.
  translation.sayNotUtf8 = !opt.classic;
  // The progress numbers would share lines with rows on the console's terminal:
  // unless asked for, the rows are the progress there.
  bool rowsOnTerminal = false;
  for (const std::string& name : plan.outputs) {
    rowsOnTerminal = rowsOnTerminal || (isStdout(name) && isTerminal(STDOUT_FILENO));
  }
  plan.showProgress = !opt.quiet && (opt.classic || opt.progress != ProgressForm::kAuto ||
                                     !rowsOnTerminal || !isTerminal(STDERR_FILENO));
  plan.progressInterval = progressIntervalOfEnvironment();
  plan.showSummary = !opt.quiet;
  plan.announceTable = !opt.quiet;
  plan.explainInputs = !opt.classic;
  plan.threads = opt.jobs == 1 ? 1 : jobThreads(opt.jobs);
  return plan;
}

namespace {

// The inputs opened, checked against the outputs, read as their character set
// and kind say, and their tables chosen; -d's folder made.
void FileRun::openAll() {
  // Decided first, so that even a report on a missing input keeps off the data.
  bool consoleToErr = false;
  for (const std::string& name : plan_.outputs) consoleToErr = consoleToErr || isStdout(name);
  if (consoleToErr) consoleOutToErr(true);
  inputs_ = openInputs(plan_.options.inputs, plan_.explainInputs);
  for (const std::string& name : plan_.outputs) checkNotAnInput(name, inputs_);
  if (!plan_.options.force) {
    for (const std::string& name : plan_.outputs) checkNotADownload(name);
    if (plan_.options.unique && !plan_.options.duplicatesFile.empty()) {
      checkNotADownload(plan_.options.duplicatesFile);
    }
  }
  // The bytes are converted as they are read (--encoding), before the table is
  // chosen. A byte-order mark (as some Windows tools save a file) is no part of
  // the first line, nor of what chooses the table; only UTF-8 has one.
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    // A gzip input is inflated as it is read (standard input too, when nothing
    // was read of it before).
    if (inputs_[i].reader->bytesRead() == 0) inputs_[i].reader->inflateGzip();
    try {
      inputs_[i].reader->decodeFrom(plan_.translation.encoding);
    } catch (FatalError& e) {
      if (e.status != kExitNoMemory) e.file = shownName(plan_.options.inputs[i], false);
      throw;
    }
    inputs_[i].reader->skipByteOrderMark();
  }
  // --latest: the first pass, over the inputs as the run reads them; each is
  // then read again from its start.
  if (plan_.options.latest) {
    latestForms_.emplace();
    findLatest(plan_, inputs_, &*latestForms_);
  }
  readXmlAsTagged(inputs_, plan_.options.input);
  chooseTables(plan_, inputs_, tables_);
  if (latestForms_) tables_.latest = &*latestForms_;
  // -d's folder, made as mkdir makes it (one level) once nothing stops the run
  // before its outputs. When it cannot be made, the first output's open says why.
  if (plan_.perInput) static_cast<void>(::mkdir(plan_.options.outputDir.c_str(), 0777));
}

// What the outputs share, set up before the first is written: the mode of a new
// output, the progress line, the threads, --unique's IDs and the duplicates file.
void FileRun::prepareOutputs() {
  // The umask can only be read by setting it: read before any thread starts, so
  // that no file is made while it is changed.
  if (plan_.perInput && plan_.threads > 1) {
    const mode_t umaskNow = ::umask(0);
    ::umask(umaskNow);
    newMode_ &= ~umaskNow;
  }
  progressLine_ = progressLineOf(plan_, inputs_);
  line_ = progressLine_ ? &*progressLine_ : nullptr;
  jobs_ = startJobs(plan_, inputs_, tables_);
  if (plan_.options.unique) {
    uniqueIds_.emplace();
    unique_ = &*uniqueIds_;
  }
  // Opened before any input is translated, as the outputs are.
  if (unique_ != nullptr && !plan_.options.duplicatesFile.empty()) {
    duplicatesOut_ = std::make_unique<DosWriter>(openOutput(plan_.options.duplicatesFile, inputs_),
                                                 kOutputBlock, false, true);
    unique_->list = true;
    unique_->keptBy.resize(inputs_.size());
    unique_->droppedBy.resize(inputs_.size());
  }
  failed_.counts.assign(inputs_.size(), -1);
}

// Writes every output; a fatal error is said of the file it concerns.
void FileRun::writeOutputs() {
  try {
    if (!plan_.perInput) {
      total_ = writeOutput(plan_.outputs[0], 0, inputs_.size(), jobs_.get());
    } else {
      for (std::size_t i = 0; i < inputs_.size(); ++i) {
        total_ += jobs_ ? writeOutputOfJob(plan_.outputs[i], i)
                        : writeOutput(plan_.outputs[i], i, i + 1, nullptr);
      }
    }
  } catch (FatalError& e) {
    // Said of the file it concerns: the output for a failed write, the input for
    // an error about its content.
    if (e.where != nullptr && e.file == nullptr) {
      const std::size_t i = failed_.input;
      if (e.status == kExitWriteFailed) {
        e.file = shownName(plan_.outputs[plan_.perInput ? i : 0], true);
        e.reason = failed_.reason;
      } else if (e.status != kExitNoMemory && e.status != kExitBadCall) {
        e.file = shownName(plan_.options.inputs[i], false);
      }
      const bool lineOrField = e.status == kExitBadLine || e.status == kExitFieldTooBig;
      if (plan_.explainInputs && lineOrField && i < tables_.starts.size() &&
          tables_.starts[i].pubmedTags && !tables_.of[i]->pubmed) {
        e.hint = "its lines have PubMed's tags (STAT-, FAU -): try -t pubmed";
      }
    }
    throw;
  }
}

// What follows the outputs: the last checks, the duplicates and deleted files,
// the notice report, the summary, and a word on inputs without a reference.
// Returns the run's status.
int FileRun::report() {
  // The inputs the first pass read are still as it read them.
  if (plan_.options.latest) checkUnchanged(plan_, inputs_);
  if (duplicatesOut_) writeDuplicates(*duplicatesOut_, plan_, *unique_);
  // Of several inputs, some of which gave references, notice 6 names those that
  // gave none.
  const std::string nothingFrom = nothingTranslatedFrom(plan_.options.inputs, failed_.counts);
  if (!nothingFrom.empty()) notices_.message[kNoticeNothing] = nothingFrom;
  // The deleted citations of the XML inputs, with --deleted into their file.
  const std::int64_t deleted = writeDeleted(plan_.options.deletedFile, inputs_);
  const bool anyNotice = notices_.any;
  // The progress line gives way to what follows: the summary takes its place, and
  // the notice report starts after it.
  const bool lineCleared = line_ != nullptr && line_->clear();
  if (plan_.translation.nameUnknownIds) {
    writeNamedNoticeReport(notices_);
  } else {
    Notice(notices_, {}, kNoticeReport);
  }
  if (plan_.showSummary) {
    // The references written; with --unique those left out are counted apart.
    std::int64_t written = unique_ != nullptr ? total_ - unique_->duplicates : total_;
    written -= left_.replaced + left_.deleted;
    if (lineCleared && !anyNotice) {
      showSummaryInPlace(written);
    } else {
      showSummary(written);
    }
    if (unique_ != nullptr) showDuplicatesLeftOut(unique_->duplicates);
    if (plan_.options.latest) showLatestLeftOut(left_.replaced, left_.deleted);
    if (deleted > 0) showDeletedCitations(deleted);
  } else if (anyNotice) {
    conOut().put("\n");  // nothing follows the report: its last line ends
  }
  bool noReference = false;
  if (plan_.explainInputs) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (failed_.counts[i] != 0 || i >= tables_.starts.size() || tables_.starts[i].blank) continue;
      sayNoReference(plan_.options.inputs[i], tables_.starts[i], *tables_.of[i]);
      noReference = true;
    }
  }
  return noReference ? kExitNoReference : statusOfNotices(notices_);
}

int FileRun::run() {
  openAll();
  prepareOutputs();
  writeOutputs();
  return report();
}

}  // namespace

int translateFiles(const RunPlan& plan) {
  FileRun run(plan);
  return run.run();
}

}  // namespace kirolane
