// Faults and hostile inputs, end to end: the built binary run in a temporary folder
// on inputs a user may really feed it (binary files, half-downloaded exports,
// configuration files saved as UTF-16, devices, unreadable files, a console that
// gives nothing), with every byte of the output file, the console and the exit
// status compared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::dos;
using e2e::fatalReport;
using e2e::kHints;
using e2e::notices;
using e2e::progress;
using e2e::refs;
using e2e::refsOut;
using e2e::row;
using e2e::row11;
using e2e::summary;

using FaultCase = e2e::Case;

const std::vector<std::string> kInOut = {"in.txt", "out.csv"};

const std::string kInput =
    "UI  - 1\n"
    "AU  - Smith J\n"
    "TI  - A title\n"
    "MH  - Alpha\n"
    "DA  - 19960101\n"
    "UI  - 2\n"
    "TI  - Second\n";
const std::string kInputOut = row11({{1, "1"}, {2, "Smith J"}, {3, "A title"}, {8, "Alpha"}}) +
                              row11({{1, "2"}, {3, "Second"}});

constexpr std::size_t kMegabytes = 3 * 1024 * 1024;

// Each character of `text` as UTF-16 with its byte-order mark, as an editor saves it.
std::string utf16(const std::string& text, bool bigEndian) {
  std::string s = bigEndian ? "\xfe\xff" : "\xff\xfe";
  for (const char c : text) {
    if (bigEndian) s += '\0';
    s += c;
    if (!bigEndian) s += '\0';
  }
  return s;
}

// `n` references, then a tag line whose text is too long (a fatal error) in the last.
std::string refsThenBadLine(int n) { return refs(n) + "AB  - " + std::string(93, 'x') + "\n"; }

// Standard output and standard error in one file, for a run that shows `shown` on
// standard output and then meets a fatal error: standard output goes out in blocks
// of 512 bytes and the report on standard error at once, so the report follows the
// last whole block of what was shown, and the hints come last. In the form of a
// case's `out`, before dos(); `shown` must not have a CR LF pair across the block
// end (none of the texts here has one).
std::string shownThenReport(const std::string& shown, const std::string& report) {
  const std::size_t flushed = dos(shown).size() / 512 * 512;
  std::size_t chars = 0;  // the characters of `shown` that make the flushed bytes
  for (std::size_t bytes = 0; bytes < flushed; ++chars) bytes += (shown[chars] == '\n') ? 2 : 1;
  return shown.substr(0, chars) + report + shown.substr(chars) + kHints;
}

const FaultCase kFaultCases[] = {
    // ---- the console gives nothing when a name is asked ----
    {.name = "EndOfInputAtFirstPrompt",
     .files = {{"in.txt", kInput}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nName of file to be translated: ",
     .status = 1},
    {.name = "EndOfInputAtOutputPrompt",
     .args = {"in.txt"},
     .files = {{"in.txt", kInput}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nSave results as: ",
     .status = 1},
    {.name = "NameWithoutLineFeedThenEnd",
     .stdinText = "in.txt",
     .files = {{"in.txt", kInput}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nName of file to be translated: Save results as: ",
     .status = 1},
    {.name = "CtrlZEndsStandardInput",
     .stdinText = "\x1ain.txt\nout.csv\n",
     .files = {{"in.txt", kInput}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nName of file to be translated: ",
     .status = 1},
    {.name = "StandardInputClosedAtOutputPrompt",
     .args = {"in.txt"},
     .closedStdin = true,
     .files = {{"in.txt", kInput}},
     .outName = "out.csv",
     .outBytes = std::nullopt,
     .out = "\nSave results as: ",
     .status = 1},

    // ---- inputs that are no MEDLINE text ----
    // 255 characters are read at a time: the first read is an odd line.
    {.name = "MegabytesWithoutLineFeed",
     .args = kInOut,
     .files = {{"in.txt", std::string(kMegabytes, 'x')}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({1, 4, 6}) + summary(0),
     .status = 40},
    {.name = "ReferenceThenMegabytesWithoutLineFeed",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a\n" + std::string(kMegabytes, 'a')}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {3, "a"}}),
     .out = notices({1, 4}) + summary(1),
     .status = 40},
    // Carriage returns are dropped, whole read blocks of them included.
    {.name = "MegabytesOfCarriageReturns",
     .args = kInOut,
     .files = {{"in.txt", "UI  - 1\nTI  - a" + std::string(kMegabytes, '\r') + "b\nAU  - c\n"}},
     .outName = "out.csv",
     .outBytes = row11({{1, "1"}, {2, "c"}, {3, "ab"}}),
     .out = summary(1)},
    // The high byte of each character ends the line's string or starts a line with a
    // zero byte, which is an odd line.
    {.name = "InputInUtf16",
     .args = kInOut,
     .files = {{"in.txt", utf16(kInput, false)}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({1, 4, 6}) + summary(0),
     .status = 40},
    {.name = "InputFromNullDevice",
     .args = {"/dev/null", "out.csv"},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({6}) + summary(0)},
    {.name = "InputFromZeroDevice",
     .args = {"/dev/zero", "out.csv"},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({1, 4, 6}) + summary(0),
     .status = 40},
    {.name = "OutputToNullDevice",
     .args = {"in.txt", "/dev/null"},
     .files = {{"in.txt", kInput}},
     .out = notices({3}) + summary(2)},

    // ---- an output file that is there already is replaced ----
    {.name = "LongerOldOutputIsCut",
     .args = kInOut,
     .files = {{"in.txt", kInput}, {"out.csv", std::string(5000, 'o') + "\r\n"}},
     .outName = "out.csv",
     .outBytes = kInputOut,
     .out = notices({3}) + summary(2)},
    {.name = "OldOutputEmptiedWhenNothingIsTranslated",
     .args = kInOut,
     .files = {{"in.txt", ""}, {"out.csv", "old\r\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({6}) + summary(0)},
    {.name = "OldOutputCutWhenTheRunStopsEarly",
     .args = kInOut,
     .files = {{"in.txt", refsThenBadLine(2)}, {"out.csv", std::string(5000, 'o')}},
     .outName = "out.csv",
     .outBytes = refsOut(1),
     .out = kHints,
     .err = fatalReport("lnSplitr", "Bad input line."),
     .status = 20},

    // ---- standard output and standard error in one file (2>&1) ----
    // Standard error is unbuffered: the report comes before the hints, which wait in
    // standard output's buffer.
    {.name = "ReportBeforeHintsInOneFile",
     .args = kInOut,
     .errToOut = true,
     .files = {{"in.txt", refsThenBadLine(1)}},
     .outName = "out.csv",
     .outBytes = "",
     .out = fatalReport("lnSplitr", "Bad input line.") + kHints,
     .status = 20},
    // 650 references show 513 bytes of progress: the first 512 have gone out when the
    // report comes, the last one has not.
    {.name = "ReportAfterTheLastWholeBlockOfProgress",
     .args = kInOut,
     .errToOut = true,
     .files = {{"in.txt", refsThenBadLine(650)}},
     .outName = "out.csv",
     .outBytes = refsOut(649),
     .out = shownThenReport(progress(650), fatalReport("lnSplitr", "Bad input line.")),
     .status = 20},

    // ---- configuration files an editor or a user got wrong ----
    // UTF-16: the zero high bytes end each line's string. Line 1 gives the
    // record-start ID "\xff\xfeU" (or "\xfe\xff"), which no input ID can equal; every
    // further line starts with a zero byte and is blank. So no field and no reference.
    {.name = "ConfigInUtf16LittleEndian",
     .args = kInOut,
     .files = {{"in.txt", kInput}, {"kirolane.cfg", utf16("UI\r\nTI\r\nAU \", \"\r\n", false)}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({3, 6}) + summary(0)},
    {.name = "ConfigInUtf16BigEndian",
     .args = kInOut,
     .files = {{"in.txt", kInput}, {"kirolane.cfg", utf16("UI\nTI\n", true)}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({3, 6}) + summary(0)},
    // UTF-8 with a byte-order mark: the mark sticks to the record-start ID, the fields
    // stay usable, but no reference starts.
    {.name = "ConfigInUtf8WithMark",
     .args = kInOut,
     .files = {{"in.txt", kInput}, {"kirolane.cfg", "\xef\xbb\xbfUI\nTI\n"}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({3, 6}) + summary(0)},
    {.name = "ConfigFolderInKirolaneFolderIgnored",
     .args = kInOut,
     .files = {{"in.txt", kInput}, {"cfgdir/kirolane.cfg/x", ""}},
     .env = {{"KIROLANE", "cfgdir"}},
     .outName = "out.csv",
     .outBytes = kInputOut,
     .out = notices({3}) + summary(2)},
    {.name = "KirolaneNamesAFile",
     .args = kInOut,
     .files = {{"in.txt", kInput}, {"plain", "UI\nTI\n"}},
     .env = {{"KIROLANE", "plain"}},
     .outName = "out.csv",
     .outBytes = kInputOut,
     .out = notices({3}) + summary(2)},
    {.name = "ConfigIsBinary",
     .args = kInOut,
     .files = {{"in.txt", kInput},
               {"kirolane.cfg", std::string("\0\x01\x02UI\n\0TI\n\x1a"
                                            "AU\n",
                                            14)}},
     .outName = "out.csv",
     .outBytes = "",
     .out = notices({3, 6}) + summary(0)},
};

class FaultEndToEnd : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultEndToEnd, Run) { e2e::checkCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, FaultEndToEnd, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

// ---- random binary data ----

// Deterministic bytes: the engine's output is fixed by the language for a seed.
std::string randomBytes(std::uint32_t seed, std::size_t n) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// How a run over `bytes` ends, from the reading rules alone: carriage returns are
// dropped, a Ctrl-Z ends the data, a read takes at most 255 characters up to its line
// feed, a zero byte ends a line's string; a line that is empty or 255 long is odd.
struct Scan {
  bool oddLine = false;  // the run stops at an odd line (else at the end of the data)
  bool tagLine = false;  // some line before the stop has the tag-line prefix
};

Scan scan(const std::string& bytes) {
  std::string cooked;
  for (const char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') cooked += c;
  }
  Scan result;
  for (std::size_t pos = 0; pos < cooked.size();) {
    const std::size_t lf = cooked.find('\n', pos);
    const std::size_t len =
        std::min<std::size_t>(lf == std::string::npos ? cooked.size() - pos : lf - pos + 1, 255);
    std::string line = cooked.substr(pos, len);
    pos += len;
    line = line.substr(0, line.find('\0'));
    if (line.empty() || line.size() >= 255) {
      result.oddLine = true;
      break;
    }
    auto idChar = [](char c) {
      return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    if (line.size() >= 7 && line.size() <= 100 && idChar(line[0]) && idChar(line[1]) &&
        idChar(line[2]) && line[3] == ' ' && (line[4] == ' ' || line[4] == '-') && line[5] == ' ') {
      result.tagLine = true;
    }
  }
  return result;
}

TEST(FaultEndToEndExtra, RandomBinaryData) {
  // Random bytes hold a Ctrl-Z every 256 bytes or so, which ends the data early; with
  // the Ctrl-Z bytes taken out, the run goes on until an odd line stops it.
  const std::string head = "UI  - 1\nTI  - a\n";
  int endedByOddLine = 0, endedByCtrlZ = 0;
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    for (const bool withCtrlZ : {true, false}) {
      std::string noise = randomBytes(seed, kMegabytes);
      if (!withCtrlZ) std::replace(noise.begin(), noise.end(), '\x1a', '\x1b');
      const Scan s = scan(noise);
      ++(s.oddLine ? endedByOddLine : endedByCtrlZ);
      for (const bool afterReference : {false, true}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (withCtrlZ ? "" : ", no Ctrl-Z") +
                     (afterReference ? ", after a reference" : ""));
        // Below, the noise is taken to hold no tag line; a seed that gives one would
        // need an expectation of its own.
        ASSERT_FALSE(s.tagLine);
        e2e::Sandbox box;
        box.write("in.txt", afterReference ? head + noise : noise);
        const e2e::RunResult r = box.run(kInOut);
        std::vector<int> codes;
        if (s.oddLine) codes = {1, 4};
        if (!afterReference) codes.push_back(6);
        // Noise goes on after the Ctrl-Z that ended the data.
        if (!s.oddLine) codes.push_back(9);
        const int refs = afterReference ? 1 : 0;
        EXPECT_EQ(r.status, s.oddLine ? 40 : 0);
        EXPECT_EQ(r.out, dos((codes.empty() ? "" : notices(codes)) + summary(refs)));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(box.read("out.csv"), afterReference ? row11({{1, "1"}, {3, "a"}}) : "");
      }
    }
  }
  // The seeds cover both ways the run can end.
  EXPECT_GT(endedByOddLine, 0);
  EXPECT_GT(endedByCtrlZ, 0);
}

// ---- permissions (meaningless for root, who may read and write anything) ----

#define SKIP_IF_ROOT() \
  if (geteuid() == 0) GTEST_SKIP() << "running as root: file permissions are not enforced"

TEST(FaultEndToEndExtra, UnreadableConfigIsPassedOver) {
  SKIP_IF_ROOT();
  for (const bool withFolder : {false, true}) {
    SCOPED_TRACE(withFolder ? "KIROLANE folder" : "no KIROLANE");
    e2e::Sandbox box;
    box.write("in.txt", kInput);
    box.write("kirolane.cfg", "UI\nTI\n");
    box.write("cfgdir/kirolane.cfg", "UI\nMH\n");
    std::filesystem::permissions(box.path("kirolane.cfg"), std::filesystem::perms::none);
    e2e::Options opt{.args = kInOut};
    if (withFolder) opt.env = {{"KIROLANE", "cfgdir"}};
    const e2e::RunResult r = box.run(opt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, dos(notices({3}) + summary(2)));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(box.read("out.csv"), withFolder ? row({"Alpha"}) + row({""}) : kInputOut);
  }
}

TEST(FaultEndToEndExtra, UnreadableInputIsFatal) {
  SKIP_IF_ROOT();
  e2e::Sandbox box;
  box.write("in.txt", kInput);
  std::filesystem::permissions(box.path("in.txt"), std::filesystem::perms::none);
  const e2e::RunResult r = box.run(kInOut);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, dos(kHints));
  EXPECT_EQ(r.err, dos(fatalReport("pname", "cannot open read file")));
  EXPECT_EQ(box.read("out.csv"), std::nullopt);
}

TEST(FaultEndToEndExtra, UnwritableOutputIsFatalAndUntouched) {
  SKIP_IF_ROOT();
  e2e::Sandbox box;
  box.write("in.txt", kInput);
  box.write("out.csv", "keep me\n");
  std::filesystem::permissions(box.path("out.csv"), std::filesystem::perms::owner_read);
  const e2e::RunResult r = box.run(kInOut);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, dos(kHints));
  EXPECT_EQ(r.err, dos(fatalReport("pname", "cannot open write file")));
  EXPECT_EQ(box.read("out.csv"), "keep me\n");
}

}  // namespace
