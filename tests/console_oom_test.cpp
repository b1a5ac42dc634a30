// The classic form writing its data to standard output (`kirolane < export.txt >
// out.csv`, `kirolane -`, `kirolane in.txt -`) keeps every line of the console off
// the data, also when an allocation fails at start-up, before the run has looked
// at its names: each run is a child process whose standard input, output and
// error are files, with one allocation made to fail, in turn, from the first to
// the last of a normal run. Its data must be the normal run's, or a clean part of
// it, and the report's hint lines must be on standard error.
//
// This binary replaces the global allocation functions, so it holds no other test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "run/translator.h"
#include "temp_folder.h"

namespace {

// While armed, allocations are counted and the one numbered failAt fails.
struct AllocationFault {
  std::atomic<bool> armed{false};
  std::atomic<long> count{0};
  std::atomic<long> failAt{0};
};
AllocationFault fault;

void* allocate(std::size_t n, bool nothrow) {
  if (fault.armed.load() && ++fault.count == fault.failAt.load()) {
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

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

struct Ended {
  int status = -1;
  long allocations = 0;
  std::string data, err;  // standard output's file, standard error's
};

// `kirolane args...` in a child whose standard input is in.txt, standard output
// data.csv and standard error err.txt, with allocation failAt failed (0: none).
Ended runOnce(long failAt, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const int in = ::open("in.txt", O_RDONLY);
    const int out = ::open("data.csv", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0) {
      _exit(3);
    }
    std::vector<const char*> argv = {"kirolane"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    fault.count = 0;
    fault.failAt = failAt;
    fault.armed = true;
    long report[2] = {runMain(static_cast<int>(argv.size() - 1), argv.data()), 0};
    fault.armed = false;
    report[1] = fault.count;
    if (::write(pipeFds[1], report, sizeof report) != sizeof report) _exit(3);
    _exit(0);
  }
  ::close(pipeFds[1]);
  long report[2] = {-1, 0};
  const bool got = ::read(pipeFds[0], report, sizeof report) == sizeof report;
  ::close(pipeFds[0]);
  int wait = 0;
  ::waitpid(child, &wait, 0);
  Ended e;
  if (!got || !WIFEXITED(wait) || WEXITSTATUS(wait) != 0) {
    ADD_FAILURE() << "the run's process did not end normally (wait status " << wait << ")";
    return e;
  }
  e.status = static_cast<int>(report[0]);
  e.allocations = report[1];
  e.data = readFile("data.csv");
  e.err = readFile("err.txt");
  return e;
}

const std::string kHint = "This sort of error is typically caused";

struct Swept {
  const char* name;
  const char* input;  // the file that is standard input
  std::vector<std::string> args;
};

TEST(ClassicDataOnStandardOutput, NoFailedAllocationPutsTheConsoleIntoTheData) {
  const Swept kRuns[] = {
      {"data on standard input, no name", KIROLANE_EXAMPLES "/medline.txt", {}},
      {"a PubMed export on standard input, no name", KIROLANE_TEST_DATA "/pubmed_sample.txt", {}},
      {"standard input named", KIROLANE_EXAMPLES "/medline.txt", {"-"}},
      {"standard output named", KIROLANE_EXAMPLES "/medline.txt", {"in.txt", "-"}},
  };
  for (const Swept& run : kRuns) {
    SCOPED_TRACE(run.name);
    const TempFolder folder(TempFolder::Enter::kYes);
    writeFile("in.txt", readFile(run.input));
    const Ended normal = runOnce(0, run.args);
    ASSERT_EQ(normal.status, 0) << normal.err;
    ASSERT_NE(normal.data, "");
    ASSERT_NE(normal.err, "");  // the summary
    long failedEnds = 0;
    for (long n = 1; n <= normal.allocations; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " +
                   std::to_string(normal.allocations) + " failed");
      const Ended e = runOnce(n, run.args);
      EXPECT_EQ(e.data.find(kHint), std::string::npos) << e.data;
      EXPECT_EQ(normal.data.compare(0, e.data.size(), e.data), 0) << e.data;
      if (e.status == 0) {
        EXPECT_EQ(e.data, normal.data);
        EXPECT_EQ(e.err, normal.err);
        continue;
      }
      ++failedEnds;
      EXPECT_EQ(e.status, 120) << e.err;
      EXPECT_NE(e.err.find("\r\nFatal Error.\r\n"), std::string::npos) << e.err;
      EXPECT_NE(e.err.find(kHint), std::string::npos) << e.err;
    }
    EXPECT_GT(failedEnds, 0);
  }
}

}  // namespace
}  // namespace kirolane
