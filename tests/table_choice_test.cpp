// The table a run takes when none is given: the input's first tag lines choose it.
#include "run/table_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/line_reader.h"

namespace kirolane {
namespace {

bool isPubmedExport(DosReader& in) { return lookAtStart(in).table == ChosenTable::kPubmed; }

constexpr ChosenTable kPubmed = ChosenTable::kPubmed;
constexpr ChosenTable kMedline = ChosenTable::kMedline;
constexpr ChosenTable kNone = ChosenTable::kNone;

struct HeadCase {
  const char* what;
  std::string head;
  ChosenTable table;
};

// The input's first bytes as they come (carriage returns and zero bytes in them).
TEST(LookAtStart, TheFirstTagLinesDecide) {
  const HeadCase cases[] = {
      {"PubMed export", "PMID- 31000001\nOWN - NLM\n", kPubmed},
      {"after a blank line (biopython's exports)", "\nPMID- 1\n", kPubmed},
      {"after CR LF blank lines and a title line", "\r\n\r\nSearch results\r\nPMID- 1\r\n", kPubmed},
      {"after a continuation line, which names no tag", "      wrapped\nPMID- 1\n", kPubmed},
      {"blank for the dash", "PMID  1\n", kPubmed},
      {"PubMed Central export: PMC before PMID", "\nPMC - PMC6055010\nPMID- 30042925\n", kPubmed},
      {"carriage returns inside the prefix are dropped", "PM\rID- 1\n", kPubmed},
      {"the prefix alone at the end", "PMID- ", kPubmed},
      {"old-style download", "UI  - 99376911\nAU  - Lenzi M\n", kMedline},
      {"old-style with PMID later (1999 downloads)", "UI  - 1\nTI  - t\nPMID- 2\n", kMedline},
      {"2001 export: UI first, then PMID", "UI  - 21454690\nPMID- 11570098\n", kMedline},
      {"any other tag first, PMID later", "TI  - A title\nPMID- 1\n", kMedline},
      {"old-style cut after UI: PMID later is no mark", "TI  - t\nPMID- 2\nUI  - 3\n", kMedline},
      {"an export with its first line cut: OWN", "OWN - NLM\nSTAT- MEDLINE\n", kPubmed},
      {"a four-letter tag first", "STAT- MEDLINE\nPMID- 1\n", kPubmed},
      {"cut inside a reference: FAU later", "TI  - t\nFAU - Moen, Tor\nAU  - Moen T\n", kPubmed},
      {"cut inside a reference: a wrapped line first", "      wrapped\nAB  - x\nPHST- 2020\n",
       kPubmed},
      {"PubMed tags, but a UI line too", "TI  - t\nSTAT- x\nUI  - 1\n", kMedline},
      {"lower case is another tag", "pmid- 1\n", kMedline},
      {"no tag line at all", "\n\nplain text\n", kNone},
      {"nothing", "", kNone},
      {"blank lines only", "\r\n  \n\t\n", kNone},
      {"a zero byte first stops the search", std::string("\0PMID- 1\nPMID- 2\n", 17), kNone},
      {"a zero byte inside the prefix cuts it", std::string("PMI\0- 1\nPMID- 2\n", 16), kPubmed},
      {"PMID- with nothing in column 6 is no tag line", "PMID-x\nUI  - 1\n", kMedline},
      {"a prefix cut by the end of the look", "\nPMID", kNone},
  };
  for (const HeadCase& c : cases) {
    DosReader in{std::string_view(c.head)};
    EXPECT_EQ(lookAtStart(in).table, c.table) << c.what;
  }
}

struct LookCase {
  std::string head;
  const char* looksLike;  // nullptr: a tag line, or nothing but blanks
  bool blank;
};

// What an input without a tag line looks like, for the report of one.
TEST(LookAtStart, SaysWhatAnInputWithoutTagLinesLooksLike) {
  const LookCase cases[] = {
      {"", nullptr, true},
      {"\r\n \n\t\r\n", nullptr, true},
      {"\n\x1a garbage after Ctrl-Z", nullptr, true},
      {"PMID- 1\n", nullptr, false},
      {"\"pmid\",\"title\"\n\"1\",\"t\"\n", "CSV text", false},
      {"PMID,Title,Authors\n1,t,a\n", "CSV text", false},
      {"PMID\tTitle\tAuthors\n", "tab-separated text", false},
      {"1. Nature. 2020 Jan;577(7788):1-2.\n\nA title.\n\nPMID: 31000001\n",
       "PubMed's Abstract or Summary text", false},
      {"<!DOCTYPE html>\n<html><body>", "HTML (a web page)", false},
      {"\n<HTML>", "HTML (a web page)", false},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE PubmedArticleSet>\n<PubmedArticleSet>",
       "PubMed's XML format", false},
      {"<?xml version=\"1.0\"?>\n<root/>", "XML", false},
      {"%PDF-1.7\n", "a PDF document", false},
      {std::string("\x1f\x8b\x08\0\0", 5), "gzip-compressed data", false},
      {"PK\x03\x04zip", "a ZIP archive", false},
      {"{\"pmid\": \"1\"}\n", "JSON", false},
      {std::string("ab\0cd", 5), "binary data, not text", false},
      {"Dear colleague,\nsee below.\n", "text without tag lines", false},
  };
  for (const LookCase& c : cases) {
    DosReader in{std::string_view(c.head)};
    const InputStart s = lookAtStart(in);
    EXPECT_EQ(s.blank, c.blank) << c.head;
    if (c.looksLike == nullptr) {
      EXPECT_EQ(s.looksLike, nullptr) << c.head;
    } else {
      ASSERT_NE(s.looksLike, nullptr) << c.head;
      EXPECT_STREQ(s.looksLike, c.looksLike) << c.head;
      EXPECT_NE(s.advice, nullptr) << c.head;
    }
  }
  // Blank up to the look's end, more after it: not known to be blank.
  const std::string longBlank(kChoiceWindow + 100, '\n');
  DosReader in{std::string_view(longBlank)};
  EXPECT_FALSE(lookAtStart(in).blank);
}

// A tag line of PubMed's own among the first lines marks an export, whatever
// table the run was given.
TEST(LookAtStart, TellsPubmedTags) {
  const std::pair<const char*, bool> cases[] = {
      {"UI  - 1\nAU  - a\n", false},
      {"PMID- 1\n", true},
      {"AU  - a\nDCOM- 2019\n", true},
      {"AU  - a\nPMID- 2\n", false},
  };
  for (const auto& [head, tags] : cases) {
    DosReader in{std::string_view(head)};
    EXPECT_EQ(lookAtStart(in).pubmedTags, tags) << head;
  }
}

TEST(LookAtStart, TellsTheExportAndConsumesNothing) {
  const std::string pubmed = "\r\nPMID- 1\r\nTI  - t\r\n";
  const std::string medline = "UI  - 1\nTI  - t\n";
  for (const bool isPubmed : {true, false}) {
    const std::string& bytes = isPubmed ? pubmed : medline;
    DosReader in{std::string_view(bytes)};
    EXPECT_EQ(isPubmedExport(in), isPubmed);
    std::string read;
    std::string_view line;
    while (in.readLine(255, &line)) read += line;
    std::string want = bytes;
    std::erase(want, '\r');
    EXPECT_EQ(read, want);
  }
}

TEST(LookAtStart, LooksAtTheLinesThatBeginInTheFirstWindow) {
  // A first tag line that begins in the window counts, also when its prefix runs
  // past it; one that begins past it does not. Through a pipe that delivers the
  // bytes in small pieces as well as from memory, with LF and CR LF line ends.
  // The prefix "PMID- " ends at the window's last byte, begins at it, or begins
  // just past it.
  for (const char* end : {"\n", "\r\n"}) {
    for (const std::size_t at : {kChoiceWindow - 6, kChoiceWindow - 1, kChoiceWindow}) {
      // Blank lines up to the byte `at`, where "PMID- " begins.
      std::string bytes;
      while (bytes.size() + std::strlen(end) <= at) bytes += end;
      bytes.resize(at, '\n');
      bytes += std::string("PMID- 1") + end + "TI  - t" + end;
      const bool want = at < kChoiceWindow;
      {
        DosReader in{std::string_view(bytes)};
        EXPECT_EQ(isPubmedExport(in), want) << at;
      }
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += 100) {
          const std::size_t n = std::min<std::size_t>(100, bytes.size() - at);
          if (write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        }
        close(fds[1]);
      });
      {
        DosReader in(fds[0]);
        EXPECT_EQ(isPubmedExport(in), want) << at << " (pipe)";
        std::string read;
        std::string_view line;
        while (in.readLine(255, &line)) read += line;
        std::string cooked = bytes;
        std::erase(cooked, '\r');
        EXPECT_EQ(read, cooked);
      }
      writer.join();
    }
  }
}

}  // namespace
}  // namespace kirolane
