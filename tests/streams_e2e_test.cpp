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

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
// standard output and standard error both on it, with the variables `env` set;
// returns what the terminal showed and sets `*status`.
std::string runOnTerminal(const std::string& dir, const std::vector<std::string>& args,
                          const std::vector<e2e::EnvVar>& env, int* status) {
  termios raw{};
  cfmakeraw(&raw);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(200);
    unsetenv("KIROLANE");  // as in every other run: no configuration folder
    for (const e2e::EnvVar& v : env) {
      if (v.value ? setenv(v.name.c_str(), v.value->c_str(), 1) != 0
                  : unsetenv(v.name.c_str()) != 0) {
        _exit(202);
      }
    }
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
  const std::string shown = runOnTerminal(box.dir(), {"in.txt", "out.csv"}, {}, &status);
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
  const std::string shown = runOnTerminal(box.dir(), {"in.txt", "out.csv"}, {}, &status);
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

// ---- the progress line ----

// What a run showed with the progress line: what came before the line (which
// starts with a line end), each drawing as written (its text, then the blanks
// over what is left of the text before), and every byte after the last one.
struct LineShown {
  std::string before;
  std::vector<std::string> drawn;
  std::string rest;
};

LineShown parseLine(const std::string& shown) {
  LineShown r;
  const std::size_t start = shown.find("\r\n");
  if (start == std::string::npos) {
    r.before = shown;
    return r;
  }
  r.before = shown.substr(0, start);
  std::size_t at = start + 2;
  // A drawing begins with the count; the next one goes back with a carriage return.
  while (at < shown.size() && std::isdigit(static_cast<unsigned char>(shown[at])) != 0) {
    std::size_t end = shown.find('\r', at);
    if (end == std::string::npos) end = shown.size();
    r.drawn.push_back(shown.substr(at, end - at));
    at = end;
    if (at + 1 >= shown.size() || std::isdigit(static_cast<unsigned char>(shown[at + 1])) == 0) {
      break;
    }
    ++at;
  }
  r.rest = shown.substr(at);
  return r;
}

// A drawing's text: without the blanks after it.
std::string textOf(const std::string& drawing) {
  const std::size_t last = drawing.find_last_not_of(' ');
  return last == std::string::npos ? "" : drawing.substr(0, last + 1);
}

// One drawing's figures.
struct Drawn {
  long refs = -1;
  std::string read, size;  // in the line's unit; size empty when not known
  std::string unit;        // "KiB", "MiB" or "GiB"
  int percent = -1;
  std::string left;  // "m:ss", empty when not shown
};

// The figures of `text`, the line of an input of known size (`sized`) or not;
// refs -1 when the text is not such a line.
Drawn figuresOf(const std::string& text, bool sized) {
  static const std::regex kSized(
      R"(^(\d+) references?, (\d+\.\d+) of (\d+\.\d+) ([KMG]iB) \((\d+)%\)(, (\d+:\d\d) left)?, \d+ refs/s$)");
  static const std::regex kUnsized(R"(^(\d+) references?, (\d+\.\d+) ([KMG]iB) read, \d+ refs/s$)");
  std::smatch m;
  Drawn d;
  if (sized && std::regex_match(text, m, kSized)) {
    d = {std::stol(m[1]), m[2], m[3], m[4], std::stoi(m[5]), m[7]};
  } else if (!sized && std::regex_match(text, m, kUnsized)) {
    d = {std::stol(m[1]), m[2], "", m[3], -1, ""};
  }
  return d;
}

// `bytes` as the line shows it for an input of `scale` bytes: KiB below a MiB,
// MiB below a GiB (one decimal each), rounded down.
std::string sizeShown(std::uintmax_t bytes, std::uintmax_t scale) {
  const std::uintmax_t unit = scale >= (std::uintmax_t{1} << 20) ? (1u << 20) : (1u << 10);
  const std::uintmax_t tenths = bytes * 10 / unit;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The summary as it takes the place of the line.
std::string summaryInPlace(int refs) { return summary(refs).substr(2); }

const e2e::EnvVar kEveryCheck{"KIROLANE_PROGRESS_INTERVAL_MS", "0"};
const e2e::EnvVar kHourly{"KIROLANE_PROGRESS_INTERVAL_MS", "3600000"};

TEST(ProgressLine, OnATerminalItIsRedrawnInPlaceAndReplacedByTheSummary) {
  // With no interval the line is drawn at every fifth reference: each drawing's
  // figures can be checked against the run.
  e2e::Sandbox box;
  constexpr int kRefs = 3000;
  box.write("in.txt", download(kRefs));
  const std::uintmax_t size = std::filesystem::file_size(box.path("in.txt"));
  int status = -1;
  const std::string shown =
      runOnTerminal(box.dir(), {"-o", "out.csv", "in.txt"}, {kEveryCheck}, &status);
  EXPECT_EQ(status, 0);
  const LineShown line = parseLine(shown);
  EXPECT_EQ(line.before, "");
  ASSERT_EQ(line.drawn.size(), std::size_t{kRefs / 5}) << shown.substr(0, 400);
  std::size_t onScreen = 0;  // the length of the text the drawing before left
  double lastRead = 0;
  int lastPercent = 0;
  for (std::size_t k = 0; k < line.drawn.size(); ++k) {
    const std::string text = textOf(line.drawn[k]);
    const Drawn d = figuresOf(text, true);
    ASSERT_EQ(d.refs, static_cast<long>(5 * (k + 1))) << k << ": " << text;
    EXPECT_EQ(d.size, sizeShown(size, size)) << text;
    EXPECT_GE(std::stod(d.read), lastRead) << text;
    EXPECT_GE(d.percent, lastPercent) << text;
    EXPECT_LE(d.percent, 100) << text;
    // Each drawing covers the one before: its text, or blanks where it is shorter.
    EXPECT_GE(line.drawn[k].size(), onScreen) << k;
    EXPECT_EQ(line.drawn[k].size(), std::max(onScreen, text.size())) << k;
    lastRead = std::stod(d.read);
    lastPercent = d.percent;
    onScreen = text.size();
  }
  // The last reference starts in the last block read: all of the input.
  const Drawn last = figuresOf(textOf(line.drawn.back()), true);
  EXPECT_EQ(last.read, sizeShown(size, size));
  EXPECT_EQ(last.percent, 100);
  EXPECT_EQ(last.left, "0:00");
  // The line is blanked and the summary takes its place.
  EXPECT_EQ(line.rest, "\r" + std::string(onScreen, ' ') + "\r" + dos(summaryInPlace(kRefs)));
  // The output is that of a run without a terminal.
  const e2e::RunResult plain = box.run({"-o", "file.csv", "in.txt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(box.read("out.csv") == box.read("file.csv"));
}

TEST(ProgressLine, RedrawsAreBoundedByTheInterval) {
  // An interval longer than the run: the first drawing only, however many
  // references follow; on a terminal, and with --progress=line elsewhere.
  e2e::Sandbox box;
  constexpr int kRefs = 20000;
  box.write("in.txt", download(kRefs));
  int status = -1;
  const std::string shown =
      runOnTerminal(box.dir(), {"-o", "out.csv", "in.txt"}, {kHourly}, &status);
  EXPECT_EQ(status, 0);
  const LineShown onTerminal = parseLine(shown);
  ASSERT_EQ(onTerminal.drawn.size(), 1u) << shown.substr(0, 400);
  EXPECT_EQ(figuresOf(onTerminal.drawn[0], true).refs, 5) << onTerminal.drawn[0];
  EXPECT_EQ(onTerminal.rest, "\r" + std::string(onTerminal.drawn[0].size(), ' ') + "\r" +
                                 dos(summaryInPlace(kRefs)));

  e2e::Options opt;
  opt.args = {"--progress=line", "-o", "file.csv", "in.txt"};
  opt.env = {kHourly};
  const e2e::RunResult r = box.run(opt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const LineShown inFile = parseLine(r.out);
  ASSERT_EQ(inFile.drawn.size(), 1u) << r.out.substr(0, 400);
  EXPECT_EQ(figuresOf(inFile.drawn[0], true).refs, 5) << inFile.drawn[0];
  EXPECT_EQ(inFile.rest,
            "\r" + std::string(inFile.drawn[0].size(), ' ') + "\r" + dos(summaryInPlace(kRefs)));
  EXPECT_TRUE(box.read("out.csv") == box.read("file.csv"));
}

TEST(ProgressLine, AtTheUsualIntervalAtMostTenDrawingsASecond) {
  // Drawn at every fifth reference, the line would be drawn 18000 times.
  e2e::Sandbox box;
  constexpr int kRefs = 3 * 30000;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) box.write(n, download(kRefs / 3));
  int status = -1;
  const auto started = std::chrono::steady_clock::now();
  const std::string shown =
      runOnTerminal(box.dir(), {"-o", "out.csv", "a.txt", "b.txt", "c.txt"}, {}, &status);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status, 0);
  const LineShown line = parseLine(shown);
  ASSERT_GE(line.drawn.size(), 1u) << shown.substr(0, 400);
  EXPECT_LE(static_cast<double>(line.drawn.size()), 1 + elapsed.count() * 10)
      << line.drawn.size() << " drawings in " << elapsed.count() << " s";
  long refs = 0;
  for (const std::string& d : line.drawn) {
    const long n = figuresOf(textOf(d), true).refs;
    EXPECT_GT(n, refs) << d;
    refs = n;
  }
  EXPECT_EQ(line.rest.substr(line.rest.size() - dos(summaryInPlace(kRefs)).size()),
            dos(summaryInPlace(kRefs)));
}

TEST(ProgressLine, OfAStreamShowsTheBytesReadWithoutAPercentage) {
  // A FIFO's size is not known: no percentage and no time left.
  e2e::Sandbox box;
  constexpr int kRefs = 500;
  const std::string data = download(kRefs);
  ASSERT_EQ(mkfifo(box.path("in.fifo").c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(box.path("in.fifo").c_str(), O_WRONLY);
    if (fd < 0) return;
    for (std::size_t at = 0; at < data.size();) {
      const ssize_t n = write(fd, data.data() + at, data.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  int status = -1;
  const std::string shown =
      runOnTerminal(box.dir(), {"-o", "out.csv", "in.fifo"}, {kEveryCheck}, &status);
  writer.join();
  EXPECT_EQ(status, 0);
  const LineShown line = parseLine(shown);
  ASSERT_EQ(line.drawn.size(), std::size_t{kRefs / 5}) << shown.substr(0, 400);
  for (std::size_t k = 0; k < line.drawn.size(); ++k) {
    EXPECT_EQ(figuresOf(textOf(line.drawn[k]), false).refs, static_cast<long>(5 * (k + 1)))
        << line.drawn[k];
  }
  EXPECT_EQ(figuresOf(textOf(line.drawn.back()), false).read, sizeShown(data.size(), data.size()));
  box.write("in.txt", data);
  const e2e::RunResult plain = box.run({"-o", "file.csv", "in.txt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(box.read("out.csv") == box.read("file.csv"));
}

TEST(ProgressLine, TheNoticeReportAndAFatalErrorStartOnALineOfTheirOwn) {
  e2e::Sandbox box;
  box.write("notice.txt", download(100) + "XX  - an ID the table lacks\n");
  box.write("fatal.txt", download(100) + "TI  - " + std::string(92, 'x') + "\n");
  int status = -1;
  const LineShown notice =
      parseLine(runOnTerminal(box.dir(), {"-o", "out.csv", "notice.txt"}, {kEveryCheck}, &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(notice.drawn.size(), 20u);
  EXPECT_EQ(notice.rest, "\r" + std::string(textOf(notice.drawn.back()).size(), ' ') + "\r" +
                             dos(e2e::notices({3}, "XX") + summary(100)));

  // The line is left as it stands; the report goes on the next line.
  const LineShown fatal =
      parseLine(runOnTerminal(box.dir(), {"-o", "out.csv", "fatal.txt"}, {kEveryCheck}, &status));
  EXPECT_EQ(status, 20);
  ASSERT_EQ(fatal.drawn.size(), 20u);
  EXPECT_EQ(
      fatal.rest,
      dos("\n" +
          e2e::plainReport("bad input line (a tag line whose text has 93 characters or more) in",
                           "fatal.txt") +
          e2e::kHints + "\n"));
}

TEST(ProgressLine, WithJobsTheLineMovesOnAsEachInputIsTaken) {
  e2e::Sandbox box;
  box.write("a.txt", download(1000, 1));
  box.write("b.txt", download(2000, 5001));
  box.write("c.txt", download(1500, 9001));
  std::uintmax_t size = 0;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) size += std::filesystem::file_size(box.path(n));
  int status = -1;
  const std::string shown = runOnTerminal(
      box.dir(), {"-j", "2", "-o", "out.csv", "a.txt", "b.txt", "c.txt"}, {kEveryCheck}, &status);
  EXPECT_EQ(status, 0);
  const LineShown line = parseLine(shown);
  ASSERT_GE(line.drawn.size(), 1u) << shown.substr(0, 400);
  long refs = 0;
  for (const std::string& d : line.drawn) {
    const Drawn f = figuresOf(textOf(d), true);
    EXPECT_GT(f.refs, refs) << d;
    EXPECT_EQ(f.size, sizeShown(size, size)) << d;
    refs = f.refs;
  }
  const Drawn last = figuresOf(textOf(line.drawn.back()), true);
  EXPECT_EQ(last.refs, 4500);
  EXPECT_EQ(last.percent, 100);
  EXPECT_EQ(line.rest.substr(line.rest.size() - dos(summaryInPlace(4500)).size()),
            dos(summaryInPlace(4500)));
  const e2e::RunResult plain = box.run({"-o", "file.csv", "a.txt", "b.txt", "c.txt"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(box.read("out.csv") == box.read("file.csv"));
}

TEST(ProgressLine, NotOnTheScreenThatShowsTheData) {
  // The output on the same terminal: a line redrawn in place would be torn by the
  // rows, and the numbers would share their lines, so --progress=auto shows no
  // progress there; the rows start on a line of their own and the summary
  // follows them. --progress=numbers still gives the numbers.
  e2e::Sandbox box;
  constexpr int kRefs = 600;
  box.write("in.txt", download(kRefs));
  int status = -1;
  const std::string shown =
      runOnTerminal(box.dir(), {"--progress=auto", "in.txt"}, {kEveryCheck}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown.find(" references, "), std::string::npos) << shown.substr(0, 300);
  EXPECT_EQ(shown.find("Working ..."), std::string::npos) << shown.substr(0, 300);
  EXPECT_EQ(shown.rfind("\"90000001\"", 0), 0u) << shown.substr(0, 300);
  EXPECT_TRUE(shown.ends_with("\"\r\n" + dos(summary(kRefs)))) << shown.substr(shown.size() - 300);
  const std::string numbers =
      runOnTerminal(box.dir(), {"--progress=numbers", "in.txt"}, {kEveryCheck}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(numbers.find("Working ... 5 10"), std::string::npos) << numbers.substr(0, 300);
}

TEST(ProgressLine, TheConsoleLineEndsBeforeTheRowsOnItsTerminal) {
  // A PubMed export shown on the terminal: the line that names the table ends
  // before the header row starts.
  e2e::Sandbox box;
  box.write("in.txt", "PMID- 1\nTI  - one\n\nPMID- 2\nTI  - two\n");
  int status = -1;
  const std::string shown = runOnTerminal(box.dir(), {"-H", "in.txt"}, {}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown.rfind(dos("\nInput is a PubMed export: using the built-in PubMed table.\n") +
                            "\"pmid\",\"title\",",
                        0),
            0u)
      << shown.substr(0, 300);
}

TEST(ProgressLine, NumbersOrNothingWhereTheLineIsNotAskedFor) {
  // On a terminal --progress=numbers keeps the classic count and -q shows
  // nothing; on no terminal the progress is the count whatever the interval.
  e2e::Sandbox box;
  constexpr int kRefs = 600;
  box.write("in.txt", download(kRefs));
  const std::string numbers = dos(progress(kRefs) + summary(kRefs));
  const struct {
    std::vector<std::string> args;
    bool terminal;
    std::string shown;
  } cases[] = {
      {{"--progress=numbers", "-o", "out.csv", "in.txt"}, true, numbers},
      {{"--progress=line", "--progress=numbers", "-o", "out.csv", "in.txt"}, true, numbers},
      {{"-q", "-o", "out.csv", "in.txt"}, true, ""},
      {{"-q", "--progress=line", "-o", "out.csv", "in.txt"}, true, ""},
      {{"-o", "out.csv", "in.txt"}, false, numbers},
      {{"--progress=auto", "-o", "out.csv", "in.txt"}, false, numbers},
      {{"--progress=numbers", "-o", "out.csv", "in.txt"}, false, numbers},
  };
  const e2e::RunResult plain = box.run({"-o", "file.csv", "in.txt"});
  ASSERT_EQ(plain.status, 0);
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    std::filesystem::remove(box.path("out.csv"));
    int status = -1;
    std::string shown;
    if (c.terminal) {
      shown = runOnTerminal(box.dir(), c.args, {kEveryCheck}, &status);
    } else {
      e2e::Options opt;
      opt.args = c.args;
      opt.env = {kEveryCheck};
      const e2e::RunResult r = box.run(opt);
      EXPECT_EQ(r.err, "") << label;
      shown = r.out;
      status = r.status;
    }
    EXPECT_EQ(status, 0) << label;
    EXPECT_EQ(shown, c.shown) << label;
    EXPECT_TRUE(box.read("out.csv") == box.read("file.csv")) << label;
  }
}

}  // namespace
