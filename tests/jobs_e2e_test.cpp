// End-to-end cases of -j: several inputs translated at once must give what the same
// run gives one input after the other, byte for byte: every output file, standard
// output, standard error, the exit status, the output files' modes, and no file
// left behind in the output's folder; also when a write of the output fails (a
// device that takes nothing, a file size limit as `ulimit -f` sets it, whose signal
// the run must not die of) or an input ends in a fatal error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "downloads.h"
#include "e2e_support.h"

namespace {

using testing_support::download;

namespace fs = std::filesystem;

// A tag line whose text is too long: fatal 20 where it stands.
const std::string kBadLine = "TI  - " + std::string(92, 'x') + "\n";

struct JobsCase {
  const char* name = "";
  std::vector<std::pair<std::string, std::string>> files{};  // written before the run
  std::vector<std::string> dirs{};                           // made before the run
  std::vector<std::string> args{};                           // after -j N
  std::string stdinText{};
  int status = 0;                                            // expected of both runs
  std::vector<std::pair<std::string, std::string>> links{};  // name, target: made before
  long fileSizeLimit = 0;  // as in e2e::Options: writes fail past this size
};

struct Seen {
  e2e::RunResult run;
  std::map<std::string, std::string> files;  // every file in the folder, by path
  std::map<std::string, unsigned> modes;
  std::map<std::string, std::string> links;  // every symbolic link, by path: its target
};

Seen runWith(const JobsCase& c, const std::string& jobs) {
  e2e::Sandbox box;
  for (const std::string& d : c.dirs) fs::create_directories(box.path(d));
  for (const auto& [name, bytes] : c.files) box.write(name, bytes);
  for (const auto& [name, target] : c.links) fs::create_symlink(target, box.path(name));
  e2e::Options opt;
  opt.args = {"-j", jobs};
  opt.args.insert(opt.args.end(), c.args.begin(), c.args.end());
  opt.input = c.stdinText;
  opt.fileSizeLimit = c.fileSizeLimit;
  Seen seen;
  seen.run = box.run(opt);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(box.dir())) {
    if (e.is_symlink()) {
      seen.links[e.path().lexically_relative(box.dir()).string()] =
          fs::read_symlink(e.path()).string();
    }
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), box.dir()).string();
    seen.files[rel] = e2e::readFile(e.path());
    seen.modes[rel] = static_cast<unsigned>(e.status().permissions());
  }
  return seen;
}

void expectSameAsOneJob(const JobsCase& c, const std::string& jobs) {
  SCOPED_TRACE(std::string(c.name) + ", -j " + jobs);
  const Seen one = runWith(c, "1");
  const Seen many = runWith(c, jobs);
  EXPECT_EQ(one.run.status, c.status) << c.name;
  EXPECT_EQ(many.run.status, one.run.status) << c.name;
  EXPECT_EQ(many.run.out, one.run.out) << c.name;
  EXPECT_EQ(many.run.err, one.run.err) << c.name;
  EXPECT_EQ(many.modes, one.modes) << c.name;
  EXPECT_EQ(many.links, one.links) << c.name;
  for (const auto& [name, bytes] : many.files) {
    EXPECT_EQ(fs::path(name).filename().string().rfind(".kirolane-", 0), std::string::npos)
        << c.name << ": temporary file left: " << name;
  }
  ASSERT_EQ(many.files.size(), one.files.size()) << c.name << ": files left";
  for (const auto& [name, bytes] : one.files) {
    const auto it = many.files.find(name);
    ASSERT_NE(it, many.files.end()) << c.name << ": " << name;
    EXPECT_TRUE(it->second == bytes) << c.name << ": " << name << " differs (" << it->second.size()
                                     << " bytes, not " << bytes.size() << ")";
  }
}

// Four inputs, the first the largest, so that they end in another order than they
// start; the third holds no reference.
std::vector<std::pair<std::string, std::string>> fourInputs() {
  return {{"a.txt", download(4000, 10000000)},
          {"b.txt", download(1500, 20000000)},
          {"c.txt", "no reference here\n"},
          {"d.txt", download(2500, 30000000)}};
}

std::vector<std::pair<std::string, std::string>> withBadMiddle() {
  auto files = fourInputs();
  files[1].second = download(1000, 20000000) + kBadLine + download(500, 21000000);
  return files;
}

// Five inputs for --unique: b shares no ID with a (and repeats some of its own),
// c and e repeat IDs of the inputs before them, d is new again.
std::vector<std::pair<std::string, std::string>> overlappingInputs() {
  return {{"a.txt", download(4000, 10000000)},
          {"b.txt", download(1500, 20000000) + download(200, 20000100)},
          {"c.txt", download(1000, 10003500) + download(1000, 30000000)},
          {"d.txt", download(2500, 40000000)},
          {"e.txt", download(800, 40002000) + download(800, 50000000)}};
}

const JobsCase kCases[] = {
    {"SeveralInputsIntoOneOutputWithHeader",
     fourInputs(),
     {},
     {"-H", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     70},  // c.txt holds no reference
    {"SeveralInputsIntoAFolderWithHeader",
     fourInputs(),
     {"out"},
     {"-H", "-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     70},
    {"QuietKeepingQuotes",
     fourInputs(),
     {},
     {"-q", "--keep-quotes", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     70},
    {"FatalErrorInTheMiddleInput",
     withBadMiddle(),
     {},
     {"-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     20},
    {"FatalErrorInTheMiddleInputIntoAFolder",
     withBadMiddle(),
     {"out"},
     {"-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     20},
    {"MissingInput",
     fourInputs(),
     {},
     {"-o", "out.csv", "a.txt", "b.txt", "missing.txt", "d.txt"},
     "",
     10},
    {"StandardInputAmongTheInputs",
     fourInputs(),
     {},
     {"-o", "out.csv", "a.txt", "-", "d.txt"},
     download(300, 40000000)},
    {"OutputToStandardOutput", fourInputs(), {}, {"-o", "-", "a.txt", "b.txt", "d.txt"}},
    // -d makes one level of folder, as mkdir does, not two.
    {"OutputFolderMissing", fourInputs(), {}, {"-d", "nowhere/deeper", "a.txt", "b.txt"}, "", 10},
    {"OutputFolderMade", fourInputs(), {}, {"-d", "made", "a.txt", "b.txt"}},
    // --unique: inputs that share no ID with those before them keep their thread's
    // translation, the others are translated again by the run.
    {"UniqueIntoOneOutput", overlappingInputs(), {}, {"--unique", "-H", "-o", "out.csv", "a.txt",
                                                      "b.txt", "c.txt", "d.txt", "e.txt"}},
    {"UniqueIntoAFolder", overlappingInputs(), {"out"}, {"--unique", "-H", "-d", "out", "a.txt",
                                                         "b.txt", "c.txt", "d.txt", "e.txt"}},
    // An input read again starts after its byte-order mark, as when it was opened.
    {"UniqueReadAgainAfterAByteOrderMark",
     [] {
       auto files = overlappingInputs();
       files[2].second = "\xEF\xBB\xBF" + files[2].second;
       return files;
     }(),
     {},
     {"--unique", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"}},
    {"UniqueToStandardOutput", overlappingInputs(), {},
     {"--unique", "-o", "-", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}},
    {"UniqueWithStandardInputAmongTheInputs", overlappingInputs(), {},
     {"--unique", "-o", "out.csv", "a.txt", "-", "d.txt", "e.txt"}, download(300, 10003900)},
    // Each thread converts its input as the run would: the same characters, and
    // notice 11 for the inputs with bytes cp1252 lacks.
    {"EncodingCp1252",
     {{"a.txt", download(3000, 10000000) + "UI  - 1\nTI  - \x80 \x93q\x94 \x81\n"},
      {"b.txt", "UI  - 2\nTI  - caf\xE9 \x9D\n" + download(1000, 20000000)},
      {"c.txt", download(2000, 30000000) + "UI  - 3\nTI  - \xC5\n"}},
     {},
     {"--encoding=cp1252", "-o", "out.csv", "a.txt", "b.txt", "c.txt"}},
    {"UniqueFatalErrorInTheMiddleInput",
     withBadMiddle(),
     {},
     {"--unique", "-o", "out.csv", "a.txt", "b.txt", "a.txt", "d.txt"},
     "",
     20},
    {"TsvWithHeaderAndMarkIntoOneOutput",
     fourInputs(),
     {},
     {"--format=tsv", "-H", "--bom", "-o", "out.tsv", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     70},
    {"TsvWithMarkIntoAFolderAndAFatalError",
     withBadMiddle(),
     {"out"},
     {"--format=tsv", "-H", "--bom", "-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     20},
    // Outputs that are links: written through, as without threads. out/a.csv links to a
    // file of old bytes, out/b.csv to a link to one, out/c.csv to a file not yet made,
    // out/d.csv to a device.
    {.name = "FolderOutputsThatAreLinks",
     .files = [] {
       auto files = fourInputs();
       files.push_back({"t/a.csv", "old bytes\n"});
       files.push_back({"t/b.csv", std::string(5000, 'x')});
       return files;
     }(),
     .dirs = {"out", "t"},
     .args = {"-H", "-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 70,  // c.txt holds bytes but no reference
     .links = {{"out/a.csv", "../t/a.csv"},
               {"t/b-link.csv", "b.csv"},
               {"out/b.csv", "../t/b-link.csv"},
               {"out/c.csv", "../t/c.csv"},
               {"out/d.csv", "/dev/null"}}},
    {"JsonLinesIntoAFolder",
     fourInputs(),
     {"out"},
     {"--format=jsonl", "-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"},
     "",
     70},
    {"JsonLinesToStandardOutput",
     fourInputs(),
     {},
     {"--format=jsonl", "-o", "-", "a.txt", "b.txt", "d.txt"}},
};

TEST(JobsEndToEnd, FourJobsGiveWhatOneGives) {
  for (const JobsCase& c : kCases) expectSameAsOneJob(c, "4");
}

TEST(JobsEndToEnd, OneJobPerCoreGivesWhatOneGives) {
  expectSameAsOneJob(kCases[0], "0");
  expectSameAsOneJob(kCases[4], "0");
}

TEST(JobsEndToEnd, AnOutputThatExistsKeepsItsMode) {
  // An output that exists is written into: it keeps its mode, as with one job.
  JobsCase c = {"ExistingOutputs", fourInputs(), {"out"}, {"-d", "out", "a.txt", "b.txt", "d.txt"}};
  c.files.push_back({"out/a.csv", "old bytes\n"});
  c.files.push_back({"out/b.csv", ""});
  const Seen one = runWith(c, "1");
  EXPECT_EQ(one.run.status, 0);
  expectSameAsOneJob(c, "3");
  e2e::Sandbox box;
  for (const auto& [name, bytes] : c.files) {
    fs::create_directories(box.path(name).parent_path());
    box.write(name, bytes);
  }
  fs::permissions(box.path("out/a.csv"), fs::perms(0640));
  ASSERT_EQ(box.run({"-j", "3", "-d", "out", "a.txt", "b.txt", "d.txt"}).status, 0);
  EXPECT_EQ(fs::status(box.path("out/a.csv")).permissions(), fs::perms(0640));
  EXPECT_EQ(box.read("out/a.csv"), one.files.at("out/a.csv"));
}

TEST(JobsEndToEnd, AnOutputWithASecondLinkIsWrittenInto) {
  // An output that has another name is written into, as without -j: the other name
  // is still the same file and holds the translation, not the old bytes (which are
  // longer than it, so that they show if the file is not cut).
  const std::string aRows = e2e::row11({{1, "1"}, {3, "a"}});
  const std::string bRows = e2e::row11({{1, "2"}, {3, "b"}});
  for (const char* jobs : {"1", "2"}) {
    e2e::Sandbox box;
    box.write("a.txt", "UI  - 1\nTI  - a\n");
    box.write("b.txt", "UI  - 2\nTI  - b\n");
    box.write("out/a.csv", std::string(100, 'x'));
    fs::create_hard_link(box.path("out/a.csv"), box.path("link.csv"));
    const e2e::RunResult r = box.run({"-q", "-j", jobs, "-d", "out", "a.txt", "b.txt"});
    EXPECT_EQ(r.status, 0) << "-j " << jobs;
    EXPECT_EQ(r.out, "") << "-j " << jobs;
    EXPECT_EQ(r.err, "") << "-j " << jobs;
    EXPECT_EQ(box.read("out/a.csv"), aRows) << "-j " << jobs;
    EXPECT_EQ(box.read("out/b.csv"), bRows) << "-j " << jobs;
    EXPECT_EQ(box.read("link.csv"), aRows) << "-j " << jobs;
    EXPECT_TRUE(fs::equivalent(box.path("link.csv"), box.path("out/a.csv"))) << "-j " << jobs;
  }
}

TEST(JobsEndToEnd, AnOutputThatIsAFifoIsWrittenInto) {
  // The reader at the FIFO's other end gets what it gets with one job; the FIFO
  // stays one.
  std::string withOneJob;
  for (const char* jobs : {"1", "3"}) {
    e2e::Sandbox box;
    box.write("a.txt", download(3000, 10000000));
    box.write("b.txt", download(200, 20000000));
    fs::create_directory(box.path("out"));
    const fs::path fifo = box.path("out/a.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
      const int fd = ::open(fifo.c_str(), O_RDONLY);
      if (fd < 0) return;
      char buf[65536];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
    });
    const e2e::RunResult r = box.run({"-q", "-j", jobs, "-d", "out", "a.txt", "b.txt"});
    // A reader still waiting for a writer is let go.
    const int unblock = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    reader.join();
    EXPECT_EQ(r.status, 0) << "-j " << jobs;
    EXPECT_TRUE(fs::is_fifo(fifo)) << "-j " << jobs;
    EXPECT_EQ(box.read("out/b.csv").value_or("").size(), 200u * 229) << "-j " << jobs;
    if (withOneJob.empty()) {
      EXPECT_EQ(got.size(), 3000u * 229);
      withOneJob = got;
    } else {
      EXPECT_TRUE(got == withOneJob) << got.size() << " bytes, not " << withOneJob.size();
    }
  }
}

TEST(JobsEndToEnd, ASignalLeavesNoTemporaryFile) {
  // The run waits for standard input (a pipe, its second input, which the run reads
  // itself) while the threads hold the translations of the inputs after it: a
  // signal that ends it then leaves the folder as it leaves it with one job (the
  // first output written, the second made), and no file of the threads.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    std::map<std::string, std::string> withOneJob;
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE("signal " + std::to_string(sig) + ", -j " + jobs);
      e2e::Sandbox box;
      box.write("a.txt", download(300, 10000000));
      box.write("b.txt", download(2000, 20000000));
      box.write("c.txt", download(2000, 30000000));
      fs::create_directory(box.path("out"));
      e2e::Options opt;
      // The table and the input kind given: the run does not look ahead into
      // standard input before it writes the first output.
      opt.args = {"-q",  "-t",    "medline",    "--input=text", "-j",  jobs,
                  "-d",  "out",   "a.txt",      "/dev/stdin",   "b.txt", "c.txt"};
      opt.input = "UI  - 1\nTI  - waiting\n";
      opt.signal = sig;
      opt.signalWhen = "out/a.csv";
      opt.signalDelayMs = 200;
      const e2e::RunResult r = box.run(opt);
      EXPECT_EQ(r.status, 128 + sig);
      std::map<std::string, std::string> left;
      for (const fs::directory_entry& e : fs::directory_iterator(box.path("out"))) {
        left[e.path().filename().string()] = e2e::readFile(e.path());
      }
      ASSERT_EQ(left.count("a.csv"), 1u);
      EXPECT_GT(left["a.csv"].size(), 0u);
      if (withOneJob.empty()) {
        withOneJob = left;
      } else {
        std::string names;
        for (const auto& [name, bytes] : left) names += " " + name;
        EXPECT_TRUE(left == withOneJob) << "left:" << names;
      }
    }
  }
}

// Inputs whose translations reach past the first block of the output (1 MiB), and
// one of more than a block alone (`big.txt`).
std::vector<std::pair<std::string, std::string>> faultInputs(bool badMiddle) {
  auto files = badMiddle ? withBadMiddle() : fourInputs();
  files.push_back({"big.txt", download(5000, 50000000)});
  return files;
}

// A download whose translation has a record line ending exactly at the end of the
// first block (1 MiB), and a progress number on the reference that starts there,
// which therefore comes once that block is handed over: a run whose first block
// fails does not show it. References of a UI and a title only: 8663 rows of 121
// bytes, then one of 353 (its title four lines long), then more.
std::string downloadWithARowEndingAtTheBlockEnd() {
  std::string s;
  std::size_t out = 0;
  for (int i = 1; i <= 8700; ++i) {
    const std::string ui = std::to_string(1000000 + i);
    std::string title;
    s += "UI  - " + ui + "\nTI  - ";
    if (i == 8664) {
      for (const char c : {'p', 'q', 'r'}) s += std::string(77, c) + "\n      ";
      s += std::string(78, 's') + "\n";
      title = std::string(77, 'p') + " " + std::string(77, 'q') + " " + std::string(77, 'r') + " " +
              std::string(78, 's');
    } else {
      title = std::string(80, 't');
      s += title + "\n";
    }
    out += e2e::row11({{1, ui}, {3, title}}).size();
    if (i == 8664 && out != 1048576) ADD_FAILURE() << "row 8664 ends at " << out;
  }
  return s;
}

// The inputs with one double quote in each reference's second author (`Second "Q
// A`): a tsv or JSON Lines line then holds an odd number of them, so that a count
// of the record ends that took the quotes for CSV quoting would go wrong.
std::vector<std::pair<std::string, std::string>> withOddQuotes(
    std::vector<std::pair<std::string, std::string>> files) {
  // One pass per file: the tables are made as the test binary starts.
  constexpr std::string_view kFrom = "\"Q\" A";
  for (auto& [name, bytes] : files) {
    std::string odd;
    odd.reserve(bytes.size());
    std::size_t from = 0;
    for (std::size_t at; (at = bytes.find(kFrom, from)) != std::string::npos;
         from = at + kFrom.size()) {
      odd.append(bytes, from, at - from).append("\"Q A");
    }
    bytes = odd.append(bytes, from, std::string::npos);
  }
  return files;
}

// The sizes of the translations: a.txt 916,000 bytes, b.txt 343,500, d.txt
// 572,500, big.txt 1,145,000; a-b-c-d into one file 1,832,000. The limits below
// fall in the first block or the second, before or after the bad line of the
// middle input (at 1,087,750 of the output).
const JobsCase kFaultCases[] = {
    // The other formats: where the failed block ends, the references before it
    // are counted by the record ends of tsv or JSON Lines.
    {.name = "TsvIntoAFullDeviceOverABlock",
     .files = withOddQuotes(faultInputs(false)),
     .args = {"--format=tsv", "--keep-quotes", "-o", "/dev/full", "a.txt", "b.txt", "c.txt",
              "d.txt"},
     .status = 80},
    {.name = "JsonLinesSizeLimitInTheFirstBlock",
     .files = withOddQuotes(faultInputs(false)),
     .args = {"--format=jsonl", "-o", "out.jsonl", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 1000000},
    {.name = "TsvFolderOutputsLinkedToAFullDevice",
     .files = withOddQuotes(faultInputs(false)),
     .dirs = {"out"},
     .args = {"--format=tsv", "--keep-quotes", "-H", "-d", "out", "c.txt", "b.txt", "big.txt",
              "a.txt"},
     .status = 80,
     .links = {{"out/b.tsv", "/dev/full"}, {"out/big.tsv", "/dev/full"}}},
    {.name = "IntoAFullDeviceUnderABlock",
     .files = faultInputs(false),
     .args = {"-o", "/dev/full", "b.txt", "c.txt", "d.txt"},
     .status = 80},
    {.name = "IntoAFullDeviceOverABlock",
     .files = faultInputs(false),
     .args = {"-o", "/dev/full", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80},
    // A link in the folder: the threads' temporary files are made beside it.
    {.name = "ThroughALinkToAFullDeviceUnderABlock",
     .files = faultInputs(false),
     .args = {"-H", "-o", "out.csv", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .links = {{"out.csv", "/dev/full"}}},
    {.name = "ThroughALinkToAFullDeviceOverABlock",
     .files = faultInputs(false),
     .args = {"-H", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .links = {{"out.csv", "/dev/full"}}},
    {.name = "ThroughALinkToAFullDeviceWithAFatalErrorFirst",
     .files = faultInputs(true),
     .args = {"-o", "out.csv", "c.txt", "b.txt", "a.txt"},
     .status = 20,
     .links = {{"out.csv", "/dev/full"}}},
    {.name = "FolderOutputsLinkedToAFullDevice",
     .files = faultInputs(false),
     .dirs = {"out"},
     .args = {"-H", "-d", "out", "c.txt", "b.txt", "big.txt", "a.txt"},
     .status = 80,
     .links = {{"out/b.csv", "/dev/full"}, {"out/big.csv", "/dev/full"}}},
    {.name = "FolderOutputOverABlockLinkedToAFullDevice",
     .files = faultInputs(false),
     .dirs = {"out"},
     .args = {"-d", "out", "b.txt", "big.txt", "a.txt"},
     .status = 80,
     .links = {{"out/big.csv", "/dev/full"}}},
    // The reference 8665 starts where the failed first block ends: not shown.
    {.name = "AReferenceStartingWhereTheFailedBlockEnds",
     .files = {{"exact.txt", downloadWithARowEndingAtTheBlockEnd()}, {"c.txt", "none\n"}},
     .args = {"-o", "out.csv", "exact.txt", "c.txt"},
     .status = 80,
     .links = {{"out.csv", "/dev/full"}}},
    {.name = "AReferenceStartingWhereTheBlockEndsThatASizeLimitFails",
     .files = {{"exact.txt", downloadWithARowEndingAtTheBlockEnd()}, {"c.txt", "none\n"}},
     .args = {"-o", "out.csv", "c.txt", "exact.txt"},
     .status = 80,
     .fileSizeLimit = 1048000},
    // A size limit: the first block fails, or the last one at the end; below the
    // size of the first input's translation its thread cannot write its own file.
    {.name = "SizeLimitInTheFirstBlock",
     .files = faultInputs(false),
     .args = {"-H", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 1000000},
    {.name = "SizeLimitInTheLastBlock",
     .files = faultInputs(false),
     .args = {"-H", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 1100000},
    {.name = "SizeLimitBelowAThreadsOwnFile",
     .files = faultInputs(false),
     .args = {"-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 300000},
    {.name = "SizeLimitBeforeTheFatalError",
     .files = faultInputs(true),
     .args = {"-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 1000000},
    {.name = "SizeLimitAfterTheFatalError",
     .files = faultInputs(true),
     .args = {"-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 20,
     .fileSizeLimit = 1100000},
    {.name = "SizeLimitWithStandardInputAcrossTheFirstBlock",
     .files = faultInputs(false),
     .args = {"-o", "out.csv", "a.txt", "-", "d.txt"},
     .stdinText = download(1500, 40000000),
     .status = 80,
     .fileSizeLimit = 1100000},
    {.name = "SizeLimitBeforeStandardInput",
     .files = faultInputs(false),
     .args = {"-o", "out.csv", "b.txt", "-", "d.txt"},
     .stdinText = download(4000, 40000000),
     .status = 80,
     .fileSizeLimit = 300000},
    {.name = "SizeLimitOnStandardOutput",
     .files = faultInputs(false),
     .args = {"-H", "-o", "-", "a.txt", "b.txt", "c.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 1000000},
    {.name = "SizeLimitIntoAFolder",
     .files = faultInputs(false),
     .dirs = {"out"},
     .args = {"-H", "-d", "out", "b.txt", "c.txt", "big.txt", "a.txt"},
     .status = 80,
     .fileSizeLimit = 1100000},
    // --unique: the thread leaves out the repeats within its input (1000 of them
    // in rep.txt, whose translation of 801,500 bytes its thread can write), and
    // the output fails in its first block, within rep.txt's rows after them: the
    // run still shows the progress numbers of every reference started before it.
    {.name = "UniqueSizeLimitAfterRepeatsWithinAnInput",
     .files = {{"rep.txt", download(1500, 10000000) + download(1000, 10000000) +
                               download(2000, 11000000)},
               {"d.txt", download(2500, 40000000)}},
     .args = {"--unique", "-o", "out.csv", "d.txt", "rep.txt"},
     .status = 80,
     .fileSizeLimit = 900000},
    {.name = "SizeLimitIntoAFolderBelowABlock",
     .files = faultInputs(true),
     .dirs = {"out"},
     .args = {"-d", "out", "a.txt", "b.txt", "d.txt"},
     .status = 80,
     .fileSizeLimit = 300000},
};

TEST(JobsEndToEnd, AFailedOutputWithAHeaderShowsTheReferencesBeforeIt) {
  // An output of -d whose first block cannot be written: the run shows the
  // progress numbers of the references that start in that block, the header row
  // being none of them. The first input's references (0 to 4) move the count so
  // that one of the runs has a number at the last reference before the block's end.
  for (int before = 0; before < 5; ++before) {
    JobsCase c = {.name = "HeaderBeforeAFailedBlock",
                  .files = {{"p.txt", download(before, 60000000) + "\n"},
                            {"big.txt", download(5000, 50000000)}},
                  .dirs = {"out"},
                  .args = {"-H", "-d", "out", "p.txt", "big.txt"},
                  .status = 80,
                  .links = {{"out/big.csv", "/dev/full"}}};
    expectSameAsOneJob(c, "2");
  }
}

TEST(JobsEndToEnd, AFailedRisOutputShowsTheReferencesBeforeIt) {
  // As above in RIS, whose records are several lines each: the references counted
  // are the records that end (with their blank line) before the block's end.
  for (int before = 0; before < 5; ++before) {
    JobsCase c = {.name = "RisBeforeAFailedBlock",
                  .files = {{"p.txt", download(before, 60000000) + "\n"},
                            {"big.txt", download(5000, 50000000)}},
                  .dirs = {"out"},
                  .args = {"--format=ris", "-d", "out", "p.txt", "big.txt"},
                  .status = 80,
                  .links = {{"out/big.ris", "/dev/full"}}};
    expectSameAsOneJob(c, "2");
  }
}

TEST(JobsEndToEnd, WhateverEndsTheRunEndsItAsWithOneJob) {
  for (const JobsCase& c : kFaultCases) {
    expectSameAsOneJob(c, "2");
    expectSameAsOneJob(c, "4");
  }
}

}  // namespace
