// End-to-end cases of -j: several inputs translated at once must give what the same
// run gives one input after the other, byte for byte: every output file, standard
// output, standard error, the exit status, the output files' modes, and no file
// left behind in the output's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;

// `refs` references starting at `firstUi`: enough lines that the inputs take
// their threads a while, with an unknown tag (a notice) in every one.
std::string download(int refs, int firstUi) {
  std::string s;
  for (int i = 0; i < refs; ++i) {
    const std::string n = std::to_string(firstUi + i);
    s += "UI  - " + n + "\nAU  - Author " + n + "\nAU  - Second \"Q\" A\nTI  - Title of " + n +
         "\n      continued\nXY  - dropped\nAB  - " + std::string(70, 'a') + "\n      " +
         std::string(60, 'b') + "\n\n";
  }
  return s;
}

// A tag line whose text is too long: fatal 20 where it stands.
const std::string kBadLine = "TI  - " + std::string(92, 'x') + "\n";

struct JobsCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  std::vector<std::string> dirs;                           // made before the run
  std::vector<std::string> args;                           // after -j N
  std::string stdinText{};
  int status = 0;  // expected of both runs
};

struct Seen {
  e2e::RunResult run;
  std::map<std::string, std::string> files;  // every file in the folder, by path
  std::map<std::string, unsigned> modes;
};

Seen runWith(const JobsCase& c, const std::string& jobs) {
  e2e::Sandbox box;
  for (const std::string& d : c.dirs) fs::create_directories(box.path(d));
  for (const auto& [name, bytes] : c.files) box.write(name, bytes);
  std::vector<std::string> args = {"-j", jobs};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Seen seen;
  seen.run = box.run(args, c.stdinText);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(box.dir())) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), box.dir()).string();
    seen.files[rel] = e2e::readFile(e.path());
    seen.modes[rel] = static_cast<unsigned>(e.status().permissions());
  }
  return seen;
}

void expectSameAsOneJob(const JobsCase& c, const std::string& jobs) {
  const Seen one = runWith(c, "1");
  const Seen many = runWith(c, jobs);
  EXPECT_EQ(one.run.status, c.status) << c.name;
  EXPECT_EQ(many.run.status, one.run.status) << c.name;
  EXPECT_EQ(many.run.out, one.run.out) << c.name;
  EXPECT_EQ(many.run.err, one.run.err) << c.name;
  EXPECT_EQ(many.modes, one.modes) << c.name;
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

const JobsCase kCases[] = {
    {"SeveralInputsIntoOneOutputWithHeader",
     fourInputs(),
     {},
     {"-H", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"}},
    {"SeveralInputsIntoAFolderWithHeader",
     fourInputs(),
     {"out"},
     {"-H", "-d", "out", "a.txt", "b.txt", "c.txt", "d.txt"}},
    {"QuietKeepingQuotes",
     fourInputs(),
     {},
     {"-q", "--keep-quotes", "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"}},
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
    {"OutputFolderMissing", fourInputs(), {}, {"-d", "nowhere", "a.txt", "b.txt"}, "", 10},
};

TEST(JobsEndToEnd, FourJobsGiveWhatOneGives) {
  for (const JobsCase& c : kCases) expectSameAsOneJob(c, "4");
}

TEST(JobsEndToEnd, OneJobPerCoreGivesWhatOneGives) {
  expectSameAsOneJob(kCases[0], "0");
  expectSameAsOneJob(kCases[4], "0");
}

TEST(JobsEndToEnd, AnOutputThatExistsKeepsItsMode) {
  // A file that is replaced keeps its mode, as one that is written over does.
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

TEST(JobsEndToEnd, AFailedWriteIntoOneOutputKeepsTheBytesBeforeIt) {
  // The first input's translation fits under the file size limit, the whole output
  // does not: every thread's file is made, and the output fails part-way through
  // the second or the fourth input, as a full disk would make it fail.
  const auto files = fourInputs();
  const auto outputOf = [&](const std::vector<std::string>& inputs) {
    e2e::Sandbox box;
    for (const auto& [name, bytes] : files) box.write(name, bytes);
    std::vector<std::string> args = {"-q", "-o", "out.csv"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    EXPECT_EQ(box.run(args).status, 0);
    return box.read("out.csv").value_or("");
  };
  const std::string full = outputOf({"a.txt", "b.txt", "c.txt", "d.txt"});
  const std::size_t first = outputOf({"a.txt"}).size();
  ASSERT_GT(full.size(), first);
  const std::size_t limit = first + (full.size() - first) / 2;

  for (const char* jobs : {"1", "4"}) {
    e2e::Sandbox box;
    for (const auto& [name, bytes] : files) box.write(name, bytes);
    e2e::Options opt;
    opt.args = {"-j", jobs, "-o", "out.csv", "a.txt", "b.txt", "c.txt", "d.txt"};
    opt.fileSizeLimit = static_cast<long>(limit);
    const e2e::RunResult r = box.run(opt);
    EXPECT_EQ(r.status, 80) << "-j " << jobs;
    // Where the failure is met (and so the report's where-text and the progress
    // shown before it) depends on the blocks: one job meets it when it writes a
    // block, several when they place an input.
    EXPECT_NE(r.err.find(": write failed"), std::string::npos) << "-j " << jobs << ": " << r.err;
    EXPECT_TRUE(box.read("out.csv") == full.substr(0, limit)) << "-j " << jobs;
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(box.dir())) {
      left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "out.csv"}))
        << "-j " << jobs << ": no temporary file is left";
  }
}

}  // namespace
