// A stretch of the output file that cannot be written, as a bad or full disk
// gives one, while the places after it still can: whole runs driven in-process
// with -j 1 and with threads must end alike (status, console, output), and a
// run with threads keeps none of the bytes they placed after the failure.
//
// This binary replaces write() and pwrite() for the output file, so it holds no
// other test. A write that reaches the stretch writes what comes before it and
// fails (EIO); with `holdFailure` it first waits until a write past the stretch
// has been made, so that a later input is surely placed before the run sees the
// failure.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "downloads.h"
#include "console_run.h"
#include "run/translator.h"
#include "temp_folder.h"

namespace {

using testing_support::download;

using testing_support::TempFolder;

struct BadStretch {
  std::mutex m;
  std::condition_variable cv;
  bool armed = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t from = 0, to = 0;  // [from, to) cannot be written
  bool holdFailure = false;
  bool wroteBeyond = false;
};
BadStretch bad;

bool isTheOutput(int fd) {
  struct stat st {};
  const std::lock_guard<std::mutex> lock(bad.m);
  return bad.armed && ::fstat(fd, &st) == 0 && st.st_dev == bad.dev && st.st_ino == bad.ino;
}

// The write of n bytes at `at` into the output: the bytes before the stretch are
// written, then it fails.
ssize_t writeOutput(int fd, const void* buf, std::size_t n, off_t at) {
  std::unique_lock<std::mutex> lock(bad.m);
  const off_t end = at + static_cast<off_t>(n);
  if (end <= bad.from || at >= bad.to) {
    lock.unlock();
    const ssize_t done = static_cast<ssize_t>(syscall(SYS_pwrite64, fd, buf, n, at));
    lock.lock();
    if (done > 0 && at >= bad.to) bad.wroteBeyond = true;
    bad.cv.notify_all();
    return done;
  }
  if (at < bad.from) {
    // A short write, as the kernel makes it: the caller writes the rest again.
    lock.unlock();
    return static_cast<ssize_t>(
        syscall(SYS_pwrite64, fd, buf, static_cast<std::size_t>(bad.from - at), at));
  }
  if (bad.holdFailure) {
    bad.cv.wait_for(lock, std::chrono::seconds(20), [] { return bad.wroteBeyond; });
  }
  errno = EIO;
  return -1;
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) {
  if (isTheOutput(fd)) return writeOutput(fd, buf, n, at);
  return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, buf, n, at));
}

extern "C" ssize_t write(int fd, const void* buf, std::size_t n) {
  if (isTheOutput(fd)) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t done = writeOutput(fd, buf, n, at);
    if (done > 0) ::lseek(fd, at + done, SEEK_SET);
    return done;
  }
  return static_cast<ssize_t>(syscall(SYS_write, fd, buf, n));
}

namespace kirolane {
namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::writeFile;

struct Seen : testing_support::ConsoleRun {
  std::string file;
  std::vector<std::string> left;  // the folder's names other than the inputs and out.csv
};

// `kirolane -j jobs -o out.csv inputs...` with [from, to) of out.csv unwritable.
Seen runWithBadStretch(const std::string& jobs, const std::vector<std::string>& inputs, off_t from,
                       off_t to) {
  writeFile("out.csv", "");  // the output is this file: its inode is the one that fails
  struct stat st {};
  if (::stat("out.csv", &st) != 0) throw std::runtime_error("no out.csv");
  std::vector<std::string> args = {"-q", "-j", jobs, "-o", "out.csv"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  {
    const std::lock_guard<std::mutex> lock(bad.m);
    bad.dev = st.st_dev;
    bad.ino = st.st_ino;
    bad.from = from;
    bad.to = to;
    bad.holdFailure = jobs != "1";
    bad.wroteBeyond = false;
    bad.armed = true;
  }
  Seen seen;
  static_cast<testing_support::ConsoleRun&>(seen) = testing_support::runMainCaptured(args);
  {
    const std::lock_guard<std::mutex> lock(bad.m);
    bad.armed = false;
  }
  seen.file = readFile("out.csv");
  for (const fs::directory_entry& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name != "out.csv" && e.path().extension() != ".txt") seen.left.push_back(name);
  }
  return seen;
}

struct StretchCase {
  const char* name;
  std::vector<std::string> inputs;
  off_t from;  // the first byte of the output that cannot be written
  int status;
};

// a.txt gives 916,000 bytes, b.txt 343,500, d.txt 572,500: the failed block (1 MiB
// each) is full within b.txt, or is the last one.
const StretchCase kCases[] = {
    {"InTheFirstInputBlockFullInTheNext", {"a.txt", "b.txt"}, 500000, 80},
    {"InTheFirstInputLastBlock", {"b.txt", "d.txt", "c.txt"}, 100000, 80},
    {"InTheMiddleInputLastBlock", {"a.txt", "b.txt", "d.txt"}, 1100000, 80},
};

TEST(BadStretchOfTheOutput, ThreadsEndTheRunAsOneJobAndKeepNothingPlacedAfterIt) {
  const TempFolder folder(TempFolder::Enter::kYes);
  writeFile("a.txt", download(4000, 10000000));
  writeFile("b.txt", download(1500, 20000000));
  writeFile("c.txt", "no reference here\n");
  writeFile("d.txt", download(2500, 30000000));
  for (const StretchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Seen one = runWithBadStretch("1", c.inputs, c.from, c.from + 1);
    EXPECT_EQ(one.status, c.status);
    // The write that failed, said of the output with the system's reason.
    EXPECT_EQ(one.err, "kirolane: cannot write 'out.csv': Input/output error\r\n");
    EXPECT_EQ(one.file.size(), static_cast<std::size_t>(c.from));
    for (const char* jobs : {"2", "4"}) {
      const Seen many = runWithBadStretch(jobs, c.inputs, c.from, c.from + 1);
      EXPECT_EQ(many.status, one.status) << "-j " << jobs;
      EXPECT_EQ(many.out, one.out) << "-j " << jobs;
      EXPECT_EQ(many.err, one.err) << "-j " << jobs;
      EXPECT_TRUE(many.file == one.file)
          << "-j " << jobs << ": " << many.file.size() << " bytes, not " << one.file.size();
      EXPECT_EQ(many.left, std::vector<std::string>{}) << "-j " << jobs;
    }
  }
}

}  // namespace
}  // namespace kirolane
