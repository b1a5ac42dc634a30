// End-to-end cases for outputs that are not plain files: the output file a FIFO,
// standard output and standard error a terminal. The bytes must be those of a run
// into plain files, whatever the program does to move them faster.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "e2e_support.h"

namespace {

using e2e::dos;
using e2e::progress;
using e2e::summary;

const std::string kAbstract(72, 'a');

// `refs` references of four fields each: enough for many progress numbers and
// several output blocks.
std::string download(int refs, int firstUi = 90000001) {
  std::string s;
  for (int i = 0; i < refs; ++i) {
    const std::string n = std::to_string(firstUi + i);
    s += "UI  - " + n + "\nAU  - Author " + n + "\nTI  - A title of reference " + n +
         "\n      that runs on\nAB  - " + kAbstract + "\n      " + kAbstract + "\n      " +
         kAbstract + "\n\n";
  }
  return s;
}

std::string readAll(int fd) {
  std::string got;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

// Runs kirolane with `args` in `dir` on a new terminal (raw: no line-end changes),
// standard output and standard error both on it; returns what the terminal showed
// and sets `*status`.
std::string runOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                          int* status) {
  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(200);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KIROLANE_BINARY));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KIROLANE_BINARY, argv.data());
    _exit(201);
  }
  const std::string shown = readAll(master);  // ends with EIO once the child is gone
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(master);
  *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return shown;
}

TEST(StreamsEndToEnd, OutputIntoAFifoIsTheFileOutput) {
  e2e::Sandbox box;
  box.write("in.txt", download(10000));
  const e2e::RunResult toFile = box.run({"in.txt", "file.csv"});
  ASSERT_EQ(toFile.status, 0);
  const std::string expected = *box.read("file.csv");
  ASSERT_GT(expected.size(), std::size_t{2} * 1024 * 1024) << "more than one output block";

  ASSERT_EQ(mkfifo(box.path("fifo.csv").c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open(box.path("fifo.csv").c_str(), O_RDONLY);
    if (fd < 0) return;
    received = readAll(fd);
    close(fd);
  });
  const e2e::RunResult toFifo = box.run({"in.txt", "fifo.csv"});
  reader.join();
  EXPECT_EQ(toFifo.status, 0);
  EXPECT_EQ(toFifo.out, toFile.out);
  EXPECT_EQ(toFifo.err, "");
  EXPECT_TRUE(received == expected)
      << "received " << received.size() << " bytes of " << expected.size();
}

TEST(StreamsEndToEnd, ATerminalShowsEveryProgressNumber) {
  // The terminal's writes are gathered; what it shows is what a file receives.
  e2e::Sandbox box;
  box.write("in.txt", download(3000));
  int status = -1;
  const std::string shown = runOnTerminal(box.dir(), {"in.txt", "out.csv"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, dos(progress(3000) + summary(3000)));
  const e2e::RunResult toFile = box.run({"in.txt", "file.csv"});
  EXPECT_EQ(toFile.out, shown);
  EXPECT_EQ(box.read("out.csv"), box.read("file.csv"));
}

TEST(StreamsEndToEnd, AFatalErrorOnATerminalFollowsTheProgressShown) {
  // Standard error is not gathered: the progress held back goes out before it.
  e2e::Sandbox box;
  box.write("in.txt", download(1000) + "TI  - " + std::string(92, 'x') + "\n");
  int status = -1;
  const std::string shown = runOnTerminal(box.dir(), {"in.txt", "out.csv"}, &status);
  EXPECT_EQ(status, 20);
  EXPECT_EQ(shown,
            dos(progress(1000) + e2e::fatalReport("lnSplitr", "Bad input line.") + e2e::kHints));
}

TEST(StreamsEndToEnd, AFailedBlockWriteEndsTheRunAtThatBlock) {
  // The output's blocks may be written while the next ones are made; a block that
  // fails must still end the run where it was handed over: the bytes written
  // until then, the progress numbers of the references before it, status 80.
  e2e::Sandbox box;
  box.write("in.txt", download(20000));
  const e2e::RunResult full = box.run({"in.txt", "full.csv"});
  ASSERT_EQ(full.status, 0);
  const std::string all = *box.read("full.csv");
  constexpr std::size_t kBlock = std::size_t{1024} * 1024;
  ASSERT_GT(all.size(), 4 * kBlock);
  // The third block fails (after its first 1000 bytes): it is handed over while
  // the record that holds its last byte is written, which the reference after
  // it starts.
  const std::size_t limit = 2 * kBlock + 1000;
  int record = 0;  // the record that holds byte 3 * kBlock - 1, counted from 1
  std::size_t start = 0;
  for (std::size_t end; (end = all.find("\r\n", start)) != std::string::npos; start = end + 2) {
    ++record;
    if (end + 2 > 3 * kBlock - 1) break;
  }
  ASSERT_LT(start + 4, 3 * kBlock) << "not near a record's end";
  e2e::Options opt;
  opt.args = {"in.txt", "out.csv"};
  opt.fileSizeLimit = static_cast<long>(limit);
  const e2e::RunResult r = box.run(opt);
  EXPECT_EQ(r.status, 80);
  EXPECT_EQ(r.err, dos(e2e::fatalReport("fcn WriteRecToFile", "write failed")));
  EXPECT_EQ(r.out, dos(progress(record) + e2e::kHints));
  const std::string written = *box.read("out.csv");
  EXPECT_EQ(written.size(), limit);
  EXPECT_TRUE(written == all.substr(0, limit));
}

}  // namespace
