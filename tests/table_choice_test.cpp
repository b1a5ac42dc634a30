// The table a run takes when none is given: the input's first tag line chooses it.
#include "run/table_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos_text.h"

namespace kirolane {
namespace {

struct HeadCase {
  const char* what;
  std::string head;
  bool pubmed;
};

// The input's first bytes as they come (carriage returns and zero bytes in them).
TEST(IsPubmedExport, TheFirstTagLineDecides) {
  const HeadCase cases[] = {
      {"PubMed export", "PMID- 31000001\nOWN - NLM\n", true},
      {"after a blank line (biopython's exports)", "\nPMID- 1\n", true},
      {"after CR LF blank lines and a title line", "\r\n\r\nSearch results\r\nPMID- 1\r\n", true},
      {"after a continuation line, which names no tag", "      wrapped\nPMID- 1\n", true},
      {"blank for the dash", "PMID  1\n", true},
      {"PubMed Central export: PMC before PMID", "\nPMC - PMC6055010\nPMID- 30042925\n", true},
      {"carriage returns inside the prefix are dropped", "PM\rID- 1\n", true},
      {"the prefix alone at the end", "PMID- ", true},
      {"old-style download", "UI  - 99376911\nAU  - Lenzi M\n", false},
      {"old-style with PMID later (1999 downloads)", "UI  - 1\nTI  - t\nPMID- 2\n", false},
      {"2001 export: UI first, then PMID", "UI  - 21454690\nPMID- 11570098\n", false},
      {"any other tag first", "TI  - A title\nPMID- 1\n", false},
      {"an unknown four-letter tag first", "STAT- MEDLINE\nPMID- 1\n", false},
      {"lower case is another tag", "pmid- 1\n", false},
      {"no tag line at all", "\n\nplain text\n", false},
      {"nothing", "", false},
      {"a zero byte first stops the search", std::string("\0PMID- 1\nPMID- 2\n", 17), false},
      {"a zero byte inside the prefix cuts it", std::string("PMI\0- 1\nPMID- 2\n", 16), true},
      {"PMID- with nothing in column 6 is no tag line", "PMID-x\nUI  - 1\n", false},
      {"a prefix cut by the end of the look", "\nPMID", false},
  };
  for (const HeadCase& c : cases) {
    DosReader in{std::string_view(c.head)};
    EXPECT_EQ(isPubmedExport(in), c.pubmed) << c.what;
  }
}

TEST(IsPubmedExport, TellsTheExportAndConsumesNothing) {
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

TEST(IsPubmedExport, LooksAtTheLinesThatBeginInTheFirstWindow) {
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
