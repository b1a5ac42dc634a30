// Out of memory: whole runs driven in-process, with one allocation made to fail in
// each, in turn, from the first to the last that a normal run makes. Every run must
// end normally or with a clean status 120: its report on standard error, and the
// references written before it whole in the output file.
//
// This binary replaces the global allocation functions, so it holds no other test.
// Under AddressSanitizer the replacements take their memory from malloc and give it
// back with free, which the sanitizer still checks (only its check that new and
// delete are paired is lost).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/fatal.h"
#include "platform/dos_text.h"
#include "run/program.h"
#include "run/test_reset.h"

namespace {

// While armed, allocations are counted and the one numbered failAt fails.
struct AllocationFault {
  bool armed = false;
  long count = 0;
  long failAt = 0;  // 0: none fails
};
AllocationFault fault;

void* allocate(std::size_t n, bool nothrow) {
  if (fault.armed && ++fault.count == fault.failAt) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  if (nothrow) return nullptr;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n, false); }
void* operator new[](std::size_t n) { return allocate(n, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kirolane {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// A temporary folder that is the current directory while the object lives, with
// KIROLANE unset, so that a run finds only the configuration file put there.
class RunFolder {
 public:
  RunFolder() : back_(fs::current_path()) {
    std::string tmpl = (fs::temp_directory_path() / "kirolane-oom-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    if (const char* v = std::getenv("KIROLANE")) env_ = v;
    unsetenv("KIROLANE");
    fs::current_path(dir_);
  }
  ~RunFolder() {
    fs::current_path(back_);
    if (env_) setenv("KIROLANE", env_->c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& dir() const { return dir_; }

 private:
  fs::path back_;
  fs::path dir_;
  std::optional<std::string> env_;
};

struct RunResult {
  int status = -1;
  std::string out, err, file;
  long allocations = 0;  // made during the run, the failed one included
};

// One whole run of `kirolane in.txt out.csv` in the current directory, with the
// allocation numbered failAt made to fail (none for 0).
RunResult runOnce(long failAt) {
  RunResult r;
  resetRunState();
  std::error_code ec;
  fs::remove("out.csv", ec);
  // Everything the test itself needs is allocated before the run: the captures
  // have room for far more than a run writes to the console.
  r.out.reserve(std::size_t{1} << 16);
  r.err.reserve(std::size_t{1} << 16);
  {
    DosReader in{std::string_view()};
    DosWriter out(&r.out, true);
    DosWriter err(&r.err, true);
    redirectConsole(&in, &out, &err);
    const char* const argv[] = {"kirolane", "in.txt", "out.csv", nullptr};
    fault = AllocationFault{true, 0, failAt};
    r.status = runMain(3, argv);
    r.allocations = fault.count;
    fault = AllocationFault{};
    redirectConsole(nullptr, nullptr, nullptr);
  }
  r.file = readFile("out.csv");
  return r;
}

// The program's fatal reports for an allocation that failed.
const char* const kNoMemoryReports[][2] = {
    {"InitRef", "Memory Allocation Error"}, {"AppdLnToRef", "memory allocation failure"},
    {"Notice", "Memory Allocation Error"},  {"readCfgFile", "Memory Allocation Error"},
    {"main", "Memory Allocation Error"},    {"lnSplitr", "Memory Allocation Error"},
};

std::string dos(const std::string& text) {
  std::string s;
  for (const char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

const std::string kHints =
    dos("\n This sort of error is typically caused by an error in"
        "\n the input file.  Look for line noise altering the file."
        "\n Be sure it's from MEDLINE.  AIDSLINE files require the"
        "\n use of a configuration file (see manual).");

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

struct SweepCounts {
  long runs = 0, normalEnds = 0, noMemoryEnds = 0;
  std::map<std::string, long> reports;  // "where: what" -> runs that ended with it
};

// Checks a run whose allocation failed: it ended normally with what a normal run
// gives, or with status 120 and a clean report. Counts how it ended.
void checkFailedRun(const RunResult& r, const RunResult& normal, SweepCounts* counts) {
  ++counts->runs;
  if (r.status == kExitDone) {
    ++counts->normalEnds;
    EXPECT_EQ(r.out, normal.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.file, normal.file);
    return;
  }
  if (r.status != kExitNoMemory) {
    ADD_FAILURE() << "status " << r.status << ", standard error: " << r.err;
    return;
  }
  ++counts->noMemoryEnds;
  bool known = false;
  for (const auto& [where, what] : kNoMemoryReports) {
    if (r.err == dos(std::string("\nFatal Error.\n ") + where + ": " + what + "\n")) {
      ++counts->reports[std::string(where) + ": " + what];
      known = true;
    }
  }
  EXPECT_TRUE(known) << "standard error: " << r.err;
  // The console: what a normal run had shown up to the failure, then the hints.
  const bool hinted =
      r.out.size() >= kHints.size() && r.out.substr(r.out.size() - kHints.size()) == kHints;
  EXPECT_TRUE(hinted) << r.out;
  if (hinted) {
    EXPECT_TRUE(startsWith(normal.out, r.out.substr(0, r.out.size() - kHints.size()))) << r.out;
  }
  // The output: the references written before the failure, each line whole.
  EXPECT_TRUE(startsWith(normal.file, r.file)) << r.file.size() << " bytes";
  EXPECT_TRUE(r.file.empty() || r.file.substr(r.file.size() - 2) == "\r\n") << r.file;
}

// Fails allocation 1, 2, ... of a normal run in turn in the current directory.
SweepCounts sweep(const char* input) {
  const RunResult normal = runOnce(0);
  EXPECT_EQ(normal.status, 0) << input;
  EXPECT_FALSE(normal.file.empty()) << input;
  EXPECT_EQ(normal.err, "") << input;
  // The same run again makes the same allocations, or the sweep would miss some.
  EXPECT_EQ(runOnce(0).allocations, normal.allocations) << input;
  SweepCounts counts;
  for (long n = 1; n <= normal.allocations; ++n) {
    SCOPED_TRACE(std::string(input) + ", allocation " + std::to_string(n) + " of " +
                 std::to_string(normal.allocations) + " failed");
    const RunResult r = runOnce(n);
    EXPECT_GE(r.allocations, n);  // the run came as far as the failing allocation
    checkFailedRun(r, normal, &counts);
  }
  std::cout << "[ sweep    ] " << input << ": " << counts.runs << " runs, " << counts.normalEnds
            << " normal ends, " << counts.noMemoryEnds << " with status 120 (";
  for (const auto& [report, runs] : counts.reports) std::cout << " " << report << " " << runs;
  std::cout << " )\n";
  return counts;
}

// The console streams are made at their first use, which may be the report of a
// failed allocation: they must need no memory.
TEST(OutOfMemory, ConsoleStreamsAllocateNothing) {
  fault = AllocationFault{true, 0, 0};
  conOut();
  conErr();
  const long made = fault.count;
  fault = AllocationFault{};
  EXPECT_EQ(made, 0);
}

TEST(OutOfMemory, EveryAllocationOfASmallRunFailsCleanly) {
  std::map<std::string, long> reports;
  auto add = [&reports](const SweepCounts& c) {
    for (const auto& [report, runs] : c.reports) reports[report] += runs;
  };
  {
    RunFolder folder;
    writeFile("in.txt", readFile(KIROLANE_EXAMPLES "/medline.txt"));
    add(sweep("examples/medline.txt, built-in table"));
  }
  {
    RunFolder folder;
    writeFile("in.txt", readFile(KIROLANE_TEST_DATA "/pubmed_sample.txt"));
    writeFile("kirolane.cfg", readFile(KIROLANE_EXAMPLES "/pubmed.cfg"));
    add(sweep("PubMed export, examples/pubmed.cfg"));
  }
  {
    // No configuration: the input chooses the built-in PubMed table; its lines of
    // more than 92 bytes of text are held in the long-text buffer.
    RunFolder folder;
    writeFile("in.txt", readFile(KIROLANE_TEST_DATA "/pubmed_rules.txt"));
    add(sweep("PubMed export with long lines, no configuration"));
  }
  // Every way the program has of reporting a failed allocation was taken.
  for (const auto& [where, what] : kNoMemoryReports) {
    EXPECT_GT(reports[std::string(where) + ": " + what], 0) << where << ": " << what;
  }
}

}  // namespace
}  // namespace kirolane
