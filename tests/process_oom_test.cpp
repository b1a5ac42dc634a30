// Out of memory in the whole process: the built kirolane run again and again with
// the library tests/alloc_fail_shim.c preloaded, which makes allocation N of the
// process fail (N = 1, 2, ...), counting from its start: before main, in the C
// library (iconv_open, the standard streams) and in the program, where the
// in-process sweep (oom_sweep_test.cpp) sees only the program's own. The sweep of
// a run ends at the first N that the run no longer reaches.
//
// Each run must end either normally, exactly as the run without a failure (status,
// standard output and error, every output file), or cleanly with status 120: the
// out-of-memory report on standard error, only what the normal run writes before
// it on the other streams, every output file missing, empty or a prefix of the
// normal one that ends with a whole line, and no temporary file left. A crash, a
// sanitizer's report, another status or a hang (the library ends a run by SIGALRM
// after a minute) fails the sweep.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// A run of the sweep: its arguments, standard input, and the files it writes
// (relative to the work folder).
struct Mode {
  const char* name;
  std::vector<std::string> args;
  std::string stdinText;
  std::vector<std::string> outputs;
  std::vector<std::string> folders;  // output folders, made empty before each run
  int status = 0;                     // of the run with no allocation failed
  // Another clean end than 120: this status, standard error this line alone, no
  // output made (0: none).
  int otherEnd = 0;
  const char* otherEndReport = "";
};

struct Outcome {
  e2e::RunResult run;
  bool failed = false;  // the run came to the allocation that was made to fail
  std::vector<std::optional<std::string>> files;
  std::vector<std::string> left;  // temporary files left in the work folder or the folders
};

const std::string kMedline = e2e::readFile(KIROLANE_EXAMPLES "/medline.txt");

// Old references in Latin-1, each byte >= 0x80 a letter.
const std::string kLatin1 =
    "UI  - 1\nTI  - Caf\xE9 na\xEFve\nAU  - M\xFCller K\nAU  - \xC5str\xF6m L\n\n"
    "UI  - 2\nTI  - \xC9tude des r\xE9seaux\nAB  - Gr\xF6\xDF" "e und \xBD\n";

std::string dos(const std::string& text) { return e2e::dos(text); }

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Outcome runOnce(const e2e::Sandbox& box, const Mode& mode, long failAt) {
  std::error_code ec;
  const fs::path mark = box.dir().parent_path() / "fail-mark";
  fs::remove(mark, ec);
  for (const std::string& f : mode.outputs) fs::remove(box.path(f), ec);
  for (const std::string& d : mode.folders) {
    fs::remove_all(box.path(d), ec);
    fs::create_directory(box.path(d));
  }
  e2e::Options opt;
  opt.args = mode.args;
  opt.input = mode.stdinText;
  if (failAt > 0) {
    opt.env = {{"LD_PRELOAD", KIROLANE_FAIL_SHIM},
               {"KIROLANE_FAIL_ALLOC", std::to_string(failAt)},
               {"KIROLANE_FAIL_MARK", mark.string()}};
  }
  Outcome o;
  o.run = box.run(opt);
  o.failed = fs::exists(mark);
  for (const std::string& f : mode.outputs) o.files.push_back(box.read(f));
  std::vector<fs::path> dirs = {box.dir()};
  for (const std::string& d : mode.folders) dirs.push_back(box.path(d));
  for (const fs::path& d : dirs) {
    for (const fs::directory_entry& e : fs::directory_iterator(d)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".kirolane-", 0) == 0) o.left.push_back(name);
    }
  }
  return o;
}

// The hint lines of the classic form's report, with or without a line end.
bool isHints(const std::string& text) {
  return text == dos(e2e::kHints) || text == dos(std::string(e2e::kHints) + "\n");
}

// The reports of a failed allocation: the option form's one line, and the classic
// form's report with where it happened (its hint lines after it, where they go to
// standard error).
bool isMemoryReport(const std::string& text) {
  if (text == dos("kirolane: out of memory\n")) return true;
  static const char* const kWhere[] = {"InitRef: Memory Allocation Error",
                                       "AppdLnToRef: memory allocation failure",
                                       "readCfgFile: Memory Allocation Error",
                                       "setupIds: Memory Allocation Error",
                                       "main: Memory Allocation Error"};
  for (const char* where : kWhere) {
    const std::string report = dos(std::string("\nFatal Error.\n ") + where + "\n");
    if (text == report || (startsWith(text, report) && isHints(text.substr(report.size())))) {
      return true;
    }
  }
  return false;
}

// What may follow the normal run's bytes on a stream of a run that ended with
// status 120.
enum class Tail {
  kNothing,         // the option form's console: a prefix of the normal run's
  kData,            // the data on standard output: its whole lines, nothing after
  kNothingOrHints,  // the classic form's console: the hint lines, or nothing
  kReport,          // standard error: the out-of-memory report
};

bool tailFits(const std::string& tail, Tail want) {
  switch (want) {
    case Tail::kNothing:
    case Tail::kData:
      return tail.empty();
    case Tail::kNothingOrHints:
      return tail.empty() || isHints(tail);
    case Tail::kReport:
      return isMemoryReport(tail);
  }
  return false;
}

// A stream of a run that ended with status 120: the normal run's bytes up to some
// point, then what `want` allows.
void expectCleanEnd(const std::string& got, const std::string& normal, Tail want,
                    const char* stream) {
  if (want == Tail::kData && !got.empty() && !endsWith(got, "\r\n")) {
    ADD_FAILURE() << stream << " ends inside a line: " << got;
  }
  for (std::size_t cut = got.size() + 1; cut-- > 0;) {
    if (startsWith(normal, got.substr(0, cut)) && tailFits(got.substr(cut), want)) return;
  }
  ADD_FAILURE() << stream << " is not the normal run's start and what may end it: " << got;
}

// Fails allocation 1, 2, ... of `mode` in turn until a run no longer reaches the
// one made to fail. Returns how many runs failed an allocation.
long sweep(const Mode& mode, const std::vector<std::pair<std::string, std::string>>& files,
           Tail stdoutTail) {
  e2e::Sandbox box;
  for (const auto& [name, bytes] : files) box.write(name, bytes);
  const Outcome normal = runOnce(box, mode, 0);
  EXPECT_EQ(normal.run.status, mode.status) << mode.name << ": " << normal.run.err;
  for (const std::optional<std::string>& f : normal.files) EXPECT_TRUE(f.has_value()) << mode.name;
  long failedRuns = 0;
  long normalEnds = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE(std::string(mode.name) + ", allocation " + std::to_string(n) + " failed");
    const Outcome o = runOnce(box, mode, n);
    EXPECT_EQ(o.left, std::vector<std::string>{}) << "temporary files left";
    EXPECT_EQ(o.run.err.find("Sanitizer"), std::string::npos) << o.run.err;
    EXPECT_EQ(o.run.err.find("runtime error"), std::string::npos) << o.run.err;
    if (!o.failed) {
      // No allocation failed: the run is the normal one, and the sweep is over.
      EXPECT_EQ(o.run.status, normal.run.status);
      EXPECT_EQ(o.run.out, normal.run.out);
      EXPECT_EQ(o.run.err, normal.run.err);
      EXPECT_TRUE(o.files == normal.files);
      EXPECT_GT(n, 1) << "the first allocation was never made";
      break;
    }
    ++failedRuns;
    if (o.run.status == mode.status) {
      ++normalEnds;
      EXPECT_EQ(o.run.out, normal.run.out);
      EXPECT_EQ(o.run.err, normal.run.err);
      EXPECT_TRUE(o.files == normal.files) << "status 0 with other output files";
      continue;
    }
    if (mode.otherEnd != 0 && o.run.status == mode.otherEnd) {
      EXPECT_EQ(o.run.out, "");
      EXPECT_EQ(o.run.err, mode.otherEndReport);
      for (const std::optional<std::string>& f : o.files) EXPECT_FALSE(f.has_value());
      continue;
    }
    if (o.run.status != 120) {
      ADD_FAILURE() << "status " << o.run.status << ", standard error: " << o.run.err;
      continue;
    }
    expectCleanEnd(o.run.out, normal.run.out, stdoutTail, "standard output");
    expectCleanEnd(o.run.err, normal.run.err, Tail::kReport, "standard error");
    for (std::size_t k = 0; k < o.files.size(); ++k) {
      const std::string cut = o.files[k].value_or("");
      const std::string whole = normal.files[k].value_or("");
      EXPECT_TRUE(startsWith(whole, cut)) << mode.outputs[k] << ": " << cut.size() << " bytes";
      EXPECT_TRUE(cut.empty() || endsWith(cut, "\r\n")) << mode.outputs[k] << ": " << cut;
    }
  }
  std::cout << "[ sweep    ] " << mode.name << ": " << failedRuns << " runs with a failed "
            << "allocation, " << normalEnds << " of them normal ends\n";
  EXPECT_GT(failedRuns, 20) << "the sweep reached too few allocations";
  return failedRuns;
}

// The classic form from one file into another: the report on standard error, its
// hints on standard output, the console.
TEST(ProcessOutOfMemory, ClassicFormFileToFile) {
  sweep({"kirolane in.txt out.csv", {"in.txt", "out.csv"}, "", {"out.csv"}, {}},
        {{"in.txt", kMedline}}, Tail::kNothingOrHints);
}

// Four inputs on four threads, each into its own file of a folder: one with bytes
// but no reference (status 70), one in Latin-1 bytes.
TEST(ProcessOutOfMemory, FourJobsIntoAFolder) {
  sweep({"kirolane -j 4 -d out a.txt b.txt c.txt d.txt",
         {"-j", "4", "-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"},
         "",
         {"out/a.csv", "out/b.csv", "out/c.csv", "out/d.csv"},
         {"out"},
         70},  // c.txt holds bytes but no reference
        {{"a.txt", kMedline}, {"b.txt", kLatin1}, {"c.txt", "no reference\n"}, {"d.txt", kMedline}},
        Tail::kNothing);
}

// The character set's converter set up with allocations failing: glibc's
// iconv_open says EINVAL, not ENOMEM, when some of its own fail, and the run then
// ends as it does for a set the system has no converter for (status 10, before
// any output); never U+FFFD for every byte with status 0.
TEST(ProcessOutOfMemory, EncodingLatin1) {
  sweep({"kirolane --encoding=latin1 -o out.csv in.txt",
         {"--encoding=latin1", "-o", "out.csv", "in.txt"},
         "",
         {"out.csv"},
         {},
         0,
         10,
         "kirolane: no converter from the character set of --encoding for 'in.txt': "
         "Invalid argument\r\n"},
        {{"in.txt", kLatin1}}, Tail::kNothing);
}

// An allocation failure at start-up puts no hint line of the fatal report into
// the data on standard output.
TEST(ProcessOutOfMemory, ClassicFormStandardInputToStandardOutput) {
  // Standard output is the data: nothing of the console may go there, the report
  // and its hints go to standard error.
  sweep({"kirolane < in > out", {}, kMedline, {}, {}}, {}, Tail::kData);
}

}  // namespace
