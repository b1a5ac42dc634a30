// Out of memory: whole runs, each in a process of its own forked from this one, with
// one allocation made to fail in each, in turn, from the first to the last that a
// normal run makes. Every run must end normally or with a clean status 120: its
// report on standard error, and the references written before it whole in the
// output file. The program makes no allocation before main() (it has no global
// object that allocates) and main() only calls runMain(), so the allocations of a
// run of runMain() that is the first of its process are every allocation the
// program's process makes: also those made once per process, at a first use.
//
// This binary replaces the global allocation functions, so it holds no other test.
// Under AddressSanitizer the replacements take their memory from malloc and give it
// back with free, which the sanitizer still checks (only its check that new and
// delete are paired is lost).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "run/translator.h"
#include "temp_folder.h"

namespace {

using testing_support::TempFolder;

// While armed, allocations are counted and the one numbered failAt fails; with
// threadsFrom, also every allocation of at least that many bytes that a thread
// other than the run's first makes.
struct AllocationFault {
  std::atomic<bool> armed{false};
  std::atomic<long> count{0};
  std::atomic<long> failAt{0};  // 0: none fails
  std::atomic<std::size_t> threadsFrom{0};  // 0: none fails so
  std::thread::id runThread{};              // set before the run's threads start
  void arm(long at) {
    count = 0;
    failAt = at;
    armed = true;
  }
  long disarm() {
    armed = false;
    failAt = 0;
    return count;
  }
};
AllocationFault fault;

void* allocate(std::size_t n, bool nothrow) {
  const std::size_t threadsFrom = fault.threadsFrom.load();
  if (fault.armed.load() && (++fault.count == fault.failAt.load() ||
                             (threadsFrom > 0 && n >= threadsFrom &&
                              std::this_thread::get_id() != fault.runThread))) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  if (nothrow) return nullptr;
  throw std::bad_alloc();
}

}  // namespace

#include "replaced_new.h"  // after allocate(), which it calls

// The C library's registration of a per-thread object's destructor, counted. It
// allocates with malloc, past these replacements, and when that fails the C
// library ends the process at once: no report, and a run of -j leaves its
// temporary files and half-placed output behind. The program's threads make none.
namespace {
std::atomic<long> perThreadDestructors{0};
}  // namespace
extern "C" int __cxa_thread_atexit_impl(void (*dtor)(void*), void* obj, void* dsoHandle) {
  using Register = int (*)(void (*)(void*), void*, void*);
  static const Register next =
      reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl"));
  ++perThreadDestructors;
  return next(dtor, obj, dsoHandle);
}

namespace kirolane {
namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::writeFile;

struct RunResult {
  int status = -1;
  std::string out, err;
  std::vector<std::optional<std::string>> files;  // the outputs' bytes; nullopt: none
  long allocations = 0;                           // made during the run, the failed one included
  long perThreadDestructors = 0;                  // registered during the run
  std::vector<std::string> left;                  // temporary files left in the folders
};

// A run of the sweep: its arguments, and the files it writes, in the order in which
// it writes them.
struct SweptRun {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> outputs;
};

const std::vector<std::string> kClassicArgs = {"in.txt", "out.csv"};

// What the run in the child process hands back through the pipe, before the
// console's bytes.
struct ChildReport {
  int status;
  long allocations;
  long perThreadDestructors;
  std::size_t outSize;
  std::size_t errSize;
};

void writeAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) _exit(3);
    p += done;
    n -= static_cast<std::size_t>(done);
  }
}

// The child: the run, the console captured, then its outcome into `fd`. Ends the
// process without its exit handlers (those of the test binary's parent).
[[noreturn]] void runInChild(long failAt, const SweptRun& run, int fd) {
  // Everything the child itself needs is allocated before the run: the captures
  // have room for far more than a run writes to the console.
  std::string out, err;
  out.reserve(std::size_t{1} << 16);
  err.reserve(std::size_t{1} << 16);
  std::vector<const char*> argv = {"kirolane"};
  for (const std::string& a : run.args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ChildReport report{};
  {
    DosReader in{std::string_view()};
    DosWriter o(&out, true);
    DosWriter e(&err, true);
    useConsole(&in, &o, &e);
    const long destructorsBefore = perThreadDestructors;
    fault.runThread = std::this_thread::get_id();
    fault.arm(failAt);
    report.status = runMain(static_cast<int>(argv.size() - 1), argv.data());
    report.allocations = fault.disarm();
    report.perThreadDestructors = perThreadDestructors - destructorsBefore;
    useConsole(nullptr, nullptr, nullptr);
  }
  report.outSize = out.size();
  report.errSize = err.size();
  writeAll(fd, &report, sizeof report);
  writeAll(fd, out.data(), out.size());
  writeAll(fd, err.data(), err.size());
  _exit(0);
}

// One whole run of `kirolane args...` in the current directory, in a child process
// whose first run it is, with the allocation numbered failAt made to fail (none
// for 0). This process runs no run itself, so each child starts as the program's
// process does.
RunResult runOnce(long failAt, const SweptRun& run) {
  RunResult r;
  std::error_code ec;
  for (const std::string& name : run.outputs) fs::remove(name, ec);
  fs::create_directory("out", ec);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  std::cout.flush();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipeFds[0]);
    runInChild(failAt, run, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int wait = 0;
  while (::waitpid(child, &wait, 0) < 0 && errno == EINTR) {
  }
  ChildReport report{};
  if (!WIFEXITED(wait) || WEXITSTATUS(wait) != 0 || bytes.size() < sizeof report) {
    ADD_FAILURE() << "the run's process did not end normally (wait status " << wait << ")";
    return r;
  }
  std::memcpy(&report, bytes.data(), sizeof report);
  if (bytes.size() != sizeof report + report.outSize + report.errSize) {
    ADD_FAILURE() << "the run's process handed back " << bytes.size() << " bytes";
    return r;
  }
  r.status = report.status;
  r.allocations = report.allocations;
  r.perThreadDestructors = report.perThreadDestructors;
  r.out = bytes.substr(sizeof report, report.outSize);
  r.err = bytes.substr(sizeof report + report.outSize);
  for (const std::string& name : run.outputs) {
    r.files.push_back(fs::is_regular_file(name) ? std::optional(readFile(name)) : std::nullopt);
  }
  for (const char* dir : {".", "out"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".kirolane-", 0) == 0) r.left.push_back(name);
    }
  }
  return r;
}

// The program's fatal reports for an allocation that failed: "setupIds" is the
// making of a built-in table. (A notice keeps no copy of its message, so raising
// one needs no memory.)
const char* const kNoMemoryReports[][2] = {
    {"InitRef", "Memory Allocation Error"},     {"AppdLnToRef", "memory allocation failure"},
    {"readCfgFile", "Memory Allocation Error"}, {"setupIds", "Memory Allocation Error"},
    {"main", "Memory Allocation Error"},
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

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct SweepCounts {
  long runs = 0, normalEnds = 0, noMemoryEnds = 0;
  std::map<std::string, long> reports;  // "where: what" -> runs that ended with it
};

// Checks a run whose allocation failed: it ended normally with what a normal run
// gives, or with status 120 and a clean report. Counts how it ended. Either way
// no temporary file is left.
void checkFailedRun(const RunResult& r, const RunResult& normal, bool plainReports,
                    SweepCounts* counts) {
  ++counts->runs;
  EXPECT_EQ(r.left, std::vector<std::string>{}) << "temporary files left";
  if (r.status == kExitDone) {
    ++counts->normalEnds;
    EXPECT_EQ(r.out, normal.out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files == normal.files);
    return;
  }
  if (r.status != kExitNoMemory) {
    ADD_FAILURE() << "status " << r.status << ", standard error: " << r.err;
    return;
  }
  ++counts->noMemoryEnds;
  // The classic form reports where memory ran out, with the hints after what a
  // normal run had shown up to the failure; the option form says it in one line
  // and adds no hint (it is no error about the input's content).
  if (plainReports) {
    const bool known = r.err == dos("kirolane: out of memory\n") ||
                       endsWith(r.err, dos("\nkirolane: out of memory\n"));
    if (known) ++counts->reports["kirolane: out of memory"];
    EXPECT_TRUE(known) << "standard error: " << r.err;
    EXPECT_TRUE(startsWith(normal.out, r.out)) << r.out;
  } else {
    bool known = false;
    for (const auto& [where, what] : kNoMemoryReports) {
      if (r.err == dos(std::string("\nFatal Error.\n ") + where + ": " + what + "\n")) {
        ++counts->reports[std::string(where) + ": " + what];
        known = true;
      }
    }
    EXPECT_TRUE(known) << "standard error: " << r.err;
    const bool hinted =
        r.out.size() >= kHints.size() && r.out.substr(r.out.size() - kHints.size()) == kHints;
    EXPECT_TRUE(hinted) << r.out;
    if (hinted) {
      EXPECT_TRUE(startsWith(normal.out, r.out.substr(0, r.out.size() - kHints.size()))) << r.out;
    }
  }
  // The outputs: those written before the failure whole, then the references written
  // before it, each line whole and each byte where a normal run has it, then none.
  std::size_t k = 0;
  while (k < r.files.size() && r.files[k] == normal.files[k]) ++k;
  if (k == r.files.size()) return;
  const std::string cut = r.files[k].value_or("");
  EXPECT_TRUE(startsWith(normal.files[k].value_or(""), cut)) << k << ": " << cut.size() << " bytes";
  EXPECT_TRUE(cut.empty() || cut.substr(cut.size() - 2) == "\r\n") << k << ": " << cut;
  for (++k; k < r.files.size(); ++k) EXPECT_EQ(r.files[k], std::nullopt) << k;
}

// Fails allocation 1, 2, ... of a normal run in turn in the current directory. A
// run of one thread makes the same allocations every time; one with threads may
// make a few more or fewer as its threads share the inputs out, so its sweep goes
// on past the most that a few normal runs made.
SweepCounts sweep(const SweptRun& run) {
  const RunResult normal = runOnce(0, run);
  EXPECT_EQ(normal.status, 0) << run.name;
  EXPECT_NE(normal.out, "") << run.name;
  for (const std::optional<std::string>& file : normal.files) {
    EXPECT_TRUE(file.has_value()) << run.name;
  }
  EXPECT_EQ(normal.err, "") << run.name;
  const bool threads = run.args.front() == "-j";
  // A run with an option reports a fatal error in the option form's one line.
  const bool optionForm = std::any_of(run.args.begin(), run.args.end(), [](const std::string& a) {
    return a.size() > 1 && a[0] == '-';
  });
  long last = normal.allocations;
  if (threads) {
    for (int i = 0; i < 4; ++i) last = std::max(last, runOnce(0, run).allocations);
    last += last / 10;
  } else {
    // The same run again makes the same allocations, or the sweep would miss some.
    EXPECT_EQ(runOnce(0, run).allocations, normal.allocations) << run.name;
  }
  SweepCounts counts;
  for (long n = 1; n <= last; ++n) {
    SCOPED_TRACE(std::string(run.name) + ", allocation " + std::to_string(n) + " of " +
                 std::to_string(normal.allocations) + " failed");
    const RunResult r = runOnce(n, run);
    if (!threads) {
      EXPECT_GE(r.allocations, n);  // the run came as far as the failing allocation
    }
    checkFailedRun(r, normal, optionForm, &counts);
  }
  std::cout << "[ sweep    ] " << run.name << ": " << counts.runs << " runs, " << counts.normalEnds
            << " normal ends, " << counts.noMemoryEnds << " with status 120 (";
  for (const auto& [report, runs] : counts.reports) std::cout << " " << report << " " << runs;
  std::cout << " )\n";
  return counts;
}

// Four inputs of the eleven-field table: the example download, a second of other
// references, one with no reference, and the example again.
void writeFourInputs() {
  const std::string medline = readFile(KIROLANE_EXAMPLES "/medline.txt");
  std::string other;
  for (int i = 1; i <= 12; ++i) {
    other += "UI  - " + std::to_string(90000000 + i) + "\nAU  - Author " + std::to_string(i) +
             "\nTI  - A title\n      continued\nXY  - dropped\n\n";
  }
  writeFile("a.txt", medline);
  writeFile("b.txt", other);
  writeFile("c.txt", "\n  \n");  // no reference: blank lines
  writeFile("d.txt", medline);
}

// The console streams are made at their first use, which may be the report of a
// failed allocation: they must need no memory.
TEST(OutOfMemory, ConsoleStreamsAllocateNothing) {
  fault.arm(0);
  conOut();
  conErr();
  const long made = fault.disarm();
  EXPECT_EQ(made, 0);
}

// A run of -j registers no per-thread destructor, in its threads or in the run.
TEST(OutOfMemory, ThreadsRegisterNoPerThreadDestructor) {
  const TempFolder folder(TempFolder::Enter::kYes);
  writeFourInputs();
  const RunResult r = runOnce(
      0, {"-j 4", {"-j", "4", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"}, {"out.csv"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(r.files.at(0).value_or("").size(), 0u);
  EXPECT_EQ(r.perThreadDestructors, 0);
}

// A thread of -j that runs out of memory leaves its input to the run, which has the
// memory to translate it (read again from its start, after its byte-order mark):
// the run ends as one without the fault, whole.
TEST(OutOfMemory, AThreadOutOfMemoryLeavesItsInputToTheRun) {
  const TempFolder folder(TempFolder::Enter::kYes);
  // PubMed references whose abstracts grow past a kilobyte, in each thread.
  std::string refs;
  for (int i = 1; i <= 40; ++i) {
    refs += "PMID- " + std::to_string(31000000 + i) + "\nTI  - Title " + std::to_string(i) +
            "\nAB  - Begins";
    for (int line = 0; line < 40; ++line) refs += "\n      " + std::string(70, 'a' + line % 26);
    refs += "\n\n";
  }
  writeFile("a.txt", "\xEF\xBB\xBF" + refs);
  writeFile("b.txt", refs);
  const SweptRun run = {"-j 2", {"-q", "-j", "2", "-o", "out.csv", "a.txt", "b.txt"}, {"out.csv"}};
  const RunResult normal = runOnce(0, run);
  ASSERT_EQ(normal.status, 0);
  ASSERT_EQ(normal.files.at(0).value_or("").substr(0, 10), "\"31000001\"");
  fault.threadsFrom = 1024;
  const RunResult r = runOnce(0, run);
  fault.threadsFrom = 0;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.files == normal.files) << r.files.at(0).value_or("").size() << " bytes, not "
                                       << normal.files.at(0).value_or("").size();
  EXPECT_EQ(r.left, std::vector<std::string>{});
}

TEST(OutOfMemory, EveryAllocationOfASmallRunFailsCleanly) {
  std::map<std::string, long> reports;
  auto add = [&reports](const SweepCounts& c) {
    for (const auto& [report, runs] : c.reports) reports[report] += runs;
  };
  {
    // The version and the help: no table, no file.
    const TempFolder folder(TempFolder::Enter::kYes);
    add(sweep({"--version", {"--version"}, {}}));
    add(sweep({"--help", {"--help"}, {}}));
  }
  {
    const TempFolder folder(TempFolder::Enter::kYes);
    writeFile("in.txt", readFile(KIROLANE_EXAMPLES "/medline.txt"));
    add(sweep({"examples/medline.txt, built-in table", kClassicArgs, {"out.csv"}}));
  }
  {
    const TempFolder folder(TempFolder::Enter::kYes);
    writeFile("in.txt", readFile(KIROLANE_TEST_DATA "/pubmed_sample.txt"));
    writeFile("kirolane.cfg", readFile(KIROLANE_EXAMPLES "/pubmed.cfg"));
    add(sweep({"PubMed export, examples/pubmed.cfg", kClassicArgs, {"out.csv"}}));
  }
  {
    // No configuration: the input chooses the built-in PubMed table; its lines of
    // more than 92 bytes of text go from the line read into values that grow.
    const TempFolder folder(TempFolder::Enter::kYes);
    writeFile("in.txt", readFile(KIROLANE_TEST_DATA "/pubmed_rules.txt"));
    add(sweep({"PubMed export with long lines, no configuration", kClassicArgs, {"out.csv"}}));
  }
  {
    // Four inputs on four threads, into one output and into a folder: a failed
    // allocation in any thread, or in the run while it takes their translations.
    const TempFolder folder(TempFolder::Enter::kYes);
    writeFourInputs();
    const std::vector<std::string> inputs = {"a.txt", "b.txt", "c.txt", "d.txt"};
    std::vector<std::string> args = {"-j", "4", "-o", "out.csv"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    add(sweep({"-j 4 -o, four inputs", args, {"out.csv"}}));
    args = {"-j", "4", "-d", "out"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    add(sweep(
        {"-j 4 -d, four inputs", args, {"out/a.csv", "out/b.csv", "out/c.csv", "out/d.csv"}}));
  }
  // Every way the program has of reporting a failed allocation was taken.
  for (const auto& [where, what] : kNoMemoryReports) {
    EXPECT_GT(reports[std::string(where) + ": " + what], 0) << where << ": " << what;
  }
}

}  // namespace
}  // namespace kirolane
