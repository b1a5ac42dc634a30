#include "run/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "base/fatal.h"
#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/ref_array.h"
#include "run/console_report.h"
#include "run/notice.h"
#include "run/table_choice.h"
#include "run/translate.h"

namespace kirolane {

namespace {

// The output goes out in large writes: on a local file system each write costs a
// fair share of the whole run, and a few hundred of them for a largest download
// are far cheaper than thousands.
constexpr std::size_t kOutputBlock = std::size_t{1024} * 1024;

struct Input {
  std::unique_ptr<DosReader> file;  // null for standard input
  DosReader* reader = nullptr;
  struct stat st {};
  bool isStdin = false;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens every input, in order. Standard input is the console's reader, so that
// what a prompt left unread stays there.
std::vector<Input> openInputs(const std::vector<std::string>& names) {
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
    if (fd < 0) fatalError("pname", "cannot open read file", kExitFileError);
    in.file = std::make_unique<DosReader>(fd);
    in.reader = in.file.get();
    if (::fstat(fd, &in.st) != 0) fatalError("pname", "cannot open read file", kExitFileError);
  }
  return inputs;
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
    if (sameFile(st, in.st)) {
      fatalError("pname", "input and output are the same file", kExitFileError);
    }
  }
}

// Opens the output for writing without truncating it first, so that a name that
// turns out to be an input (a link made since the look-up) can still be refused
// with the file intact.
int openOutput(const std::string& outName, const std::vector<Input>& inputs) {
  const int fd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fatalError("pname", "cannot open write file", kExitFileError);
  struct stat outSt;
  if (::fstat(fd, &outSt) != 0) {
    ::close(fd);
    fatalError("pname", "cannot open write file", kExitFileError);
  }
  for (const Input& in : inputs) {
    if (!in.isStdin && sameFile(outSt, in.st)) {
      ::close(fd);
      fatalError("pname", "input and output are the same file", kExitFileError);
    }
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

// Writes the inputs [first, last) to the output `name`: the header, then each input
// as a run of its own. Returns the references started.
int writeOutput(const std::string& name, const std::vector<Input>& inputs, std::size_t first,
                std::size_t last, const RunOptions& opt, int countBefore) {
  const bool toStdout = name == "-";
  DosWriter out(toStdout ? STDOUT_FILENO : openOutput(name, inputs), kOutputBlock, false,
                !toStdout);
  LineRules rules;
  rules.quotes = opt.keepQuotes ? Quotes::kKeep : Quotes::kToApostrophe;
  rules.quiet = opt.quiet;
  if (opt.header) WriteHeaderToFile(out, rules.quotes);
  int count = 0;
  for (std::size_t i = first; i < last; ++i) {
    rules.countBefore = countBefore + count;
    count += translateInput(*inputs[i].reader, out, rules);
  }
  // The output is complete: make sure it reached the file before the run reports.
  if (!out.close()) fatalError("translateFile", "write failed", kExitWriteFailed);
  return count;
}

}  // namespace

int translateFiles(const RunOptions& opt, TableSource table) {
  std::vector<std::string> outNames;
  if (opt.outputDir.empty()) {
    outNames.push_back(opt.output);
  } else {
    for (const std::string& in : opt.inputs) outNames.push_back(outputNameInDir(opt.outputDir, in));
  }
  // Decided first, so that even a report on a missing input keeps off the data.
  bool consoleToErr = false;
  for (const std::string& name : outNames) consoleToErr = consoleToErr || isStdout(name);
  if (consoleToErr) consoleOutToErr(true);
  const std::vector<Input> inputs = openInputs(opt.inputs);
  for (const std::string& name : outNames) checkNotAnInput(name, inputs);
  // The first input decides for the whole run (the header row needs the table).
  if (table == TableSource::kFirstInput) {
    if (inputs.empty()) {
      useBuiltinIds();
    } else if (chooseTableByInput(*inputs[0].reader) && !opt.quiet) {
      showPubmedTableChosen();
    }
  }

  int total = 0;
  if (opt.outputDir.empty()) {
    total = writeOutput(outNames[0], inputs, 0, inputs.size(), opt, 0);
  } else {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      total += writeOutput(outNames[i], inputs, i, i + 1, opt, total);
    }
  }
  Notice({}, kNoticeReport);
  if (!opt.quiet) showSummary(total);
  return 0;
}

int translateFile(const std::string& inName, const std::string& outName) {
  RunOptions opt;
  opt.inputs.push_back(inName);
  opt.output = outName;
  return translateFiles(opt);
}

}  // namespace kirolane
