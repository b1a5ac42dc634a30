// The run: record-start decisions, the notice registry and the main loop, driven
// in-process with the console captured.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/id_table.h"
#include "failing_source.h"
#include "fatal_expect.h"
#include "platform/dos_text.h"
#include "records/record_start.h"
#include "run/console_report.h"
#include "run/fatal_report.h"
#include "run/file_names.h"
#include "run/notice.h"
#include "run/test_reset.h"
#include "run/translate.h"

namespace kirolane {
namespace {

// Captures the console for the lifetime of the object.
class Console {
 public:
  explicit Console(std::string input = "")
      : inputBytes_(std::move(input)),
        in_(inputBytes_),
        out_(&outText, true),
        err_(&errText, true) {
    redirectConsole(&in_, &out_, &err_);
  }
  ~Console() { redirectConsole(nullptr, nullptr, nullptr); }
  std::string out() const { return outText; }
  std::string outText, errText;

 private:
  std::string inputBytes_;
  DosReader in_;
  DosWriter out_, err_;
};

TEST(IsNewRef, StartsOnRecordStartIdThatDiffersFromPrevious) {
  resetRunState();
  useBuiltinIds();
  EXPECT_EQ(isNewRef(""), 0);
  EXPECT_EQ(isNewRef("UI"), 1);
  EXPECT_EQ(isNewRef("UI"), 0);  // directly after itself
  EXPECT_EQ(isNewRef("AU"), 0);
  EXPECT_EQ(isNewRef("UI"), 1);
  EXPECT_EQ(isNewRef("   "), 0);
  EXPECT_STREQ(prevId, "   ");
  EXPECT_EQ(isNewRef("UI"), 1);  // after a continuation line
}

TEST(IsNewRef, FourLetterRecordStartIdIsRememberedWhole) {
  resetRunState();
  setupIdsFromText("PMID\n");
  ASSERT_TRUE(idTable.pubmed);
  EXPECT_EQ(isNewRef("PMID"), 1);
  EXPECT_STREQ(prevId, "PMID");
  EXPECT_EQ(isNewRef("PMID"), 0);  // directly after itself
  EXPECT_EQ(isNewRef("PMI"), 0);
  EXPECT_EQ(isNewRef("PMID"), 1);
}

// isNewRef against its definition, spelled out with strings: the ID equals the
// record-start ID and differs from the previous one, which becomes its first four
// characters.
TEST(IsNewRef, AgreesWithTheDefinitionOverSequences) {
  const char* const refIds[] = {"UI", "PMID", "", "U", "UIXYZ", "A"};
  const char* const ids[] = {"UI",   "U",   "UIX",   "UIXY", "UIXYZ", "UIXYZW", "",  "   ",
                             "PMID", "PMI", "PMIDX", "A B",  "A",     "AU",     "~~"};
  unsigned seed = 99;
  for (const char* refId : refIds) {
    resetRunState();
    setupIdsFromText(std::string(refId) + "\nAU\n");
    ASSERT_EQ(idTable.refId, refId);
    std::string prev = "~~";
    for (int step = 0; step < 3000; ++step) {
      seed = seed * 1103515245u + 12345u;
      const std::string id = ids[(seed >> 16) % std::size(ids)];
      const int want = (id == refId && id != prev) ? 1 : 0;
      ASSERT_EQ(isNewRef(id.c_str()), want)
          << "refId " << refId << ", id " << id << ", prev " << prev;
      prev = id.substr(0, 4);
      ASSERT_EQ(std::string(prevId), prev);
    }
  }
}

// isNewRefOf, the main loop's form, against the same definition: the ID in a split
// line's five bytes with other bytes after its end (as the splitter leaves them),
// mixed with calls of isNewRef.
TEST(IsNewRef, WordFormAgreesWithTheDefinition) {
  const char* const refIds[] = {"UI", "PMID", "", "U", "UIXYZ", "AU"};
  const char* const ids[] = {"UI", "U", "UIX", "UIXY", "", "   ", "PMID", "PMI", "A B", "AU", "~~"};
  unsigned seed = 7;
  for (const char* refId : refIds) {
    resetRunState();
    setupIdsFromText(std::string(refId) + "\nAU\n");
    const RefIdKey key = refIdKey();
    std::string prev = "~~";
    for (int step = 0; step < 3000; ++step) {
      seed = seed * 1103515245u + 12345u;
      const std::string id = ids[(seed >> 16) % std::size(ids)];
      SplitLine sl{};
      std::memset(sl.id, '#', sizeof sl.id);
      std::memcpy(sl.id, id.c_str(), id.size() + 1);
      if (id.size() < 4 && (seed & 0x100) == 0) sl.id[4] = '\0';
      const int want = (id == refId && id != prev) ? 1 : 0;
      const int got = (seed & 0x3000) == 0 ? isNewRef(sl.id) : isNewRefOf(sl, key);
      ASSERT_EQ(got, want) << "refId " << refId << ", id " << id << ", prev " << prev;
      prev = id;
      ASSERT_EQ(std::string(prevId), prev);
    }
  }
}

TEST(IsNewRef, EmptyRecordStartIdMatchesBeforeFirstTagLine) {
  resetRunState();
  setupIdsFromText("\nAU\n");  // a blank first line: the record-start ID is empty
  ASSERT_EQ(idTable.refId, "");
  EXPECT_EQ(isNewRef(""), 1);  // differs from the start value "~~"
  EXPECT_EQ(isNewRef(""), 0);
}

TEST(Notice, KeepsFirstMessageAndReportsInCodeOrder) {
  resetRunState();
  Console con;
  EXPECT_EQ(Notice({}, 0), 0);
  EXPECT_EQ(con.out(), "");  // no notice, no report
  resetRunState();
  Notice("seven", 7);
  Notice("twelve", 12);
  Notice("three", 3);
  Notice("three again", 3);
  EXPECT_EQ(anyNotice, 'Y');
  Notice("unused", 0);
  EXPECT_EQ(con.out(),
            "\r\nThe following notices were generated during                       "
            "\r\nprogram execution:"
            "\r\n  notice code:  3 -- three"
            "\r\n  notice code:  7 -- seven"
            "\r\n  notice code: 12 -- twelve");
}

TEST(Notice, CodeOutsideRangeIsFatal) {
  for (const int code : {-1, 21}) {
    SCOPED_TRACE(code);
    resetRunState();
    expectFatal([&] { Notice("x", code); }, "Notice", "Bad message code", 130);
    EXPECT_EQ(anyNotice, 'N');
  }
}

TEST(ShowProgress, BuildsOneLine) {
  Console con;
  showProgress(5, 5);
  showProgress(10, 5);
  showProgress(15, 5);
  EXPECT_EQ(con.out(), "\r\nWorking ... 5 10 15");
}

TEST(TranslateStream, WholeRunInProcess) {
  resetRunState();
  useBuiltinIds();
  Console con;
  const std::string input = "UI  - 1\nAU  - a\nXX  - b\nUI  - 2\n";
  DosReader in{std::string_view(input)};
  std::string file;
  DosWriter out(&file);
  EXPECT_EQ(translateStream(in, out), 0);
  EXPECT_EQ(file,
            "\"1\",\"a\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
            "\"2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  EXPECT_NE(con.out().find("notice code:  3 -- Unrecognized ID ignored."), std::string::npos);
  EXPECT_NE(con.out().find("References translated: 2\r\n"), std::string::npos);
}

// An output line of the built-in table with its first three fields (UI, AU, TI).
std::string builtinRow(const std::string& ui, const std::string& au, const std::string& ti) {
  std::string row = "\"" + ui + "\",\"" + au + "\",\"" + ti + "\"";
  for (int i = 4; i <= 11; ++i) row += ",\"\"";
  return row + "\r\n";
}

// A read that fails in the middle of the input ends the loop there: the lines
// before it are translated, the characters of the line it cut are not, and the
// report lists notice 7.
TEST(TranslateStream, ReadErrorMidFileDropsTheCutLine) {
  const std::string input = "UI  - 1\nAU  - a\nUI  - 2\nTI  - cut short\nAU  - b\n";
  const struct {
    std::size_t failAt;  // bytes read before the error
    std::string file;
  } cases[] = {
      {20, builtinRow("1", "a", "")},                                     // inside "UI  - 2"
      {30, builtinRow("1", "a", "") + builtinRow("2", "", "")},           // inside the TI line
      {39, builtinRow("1", "a", "") + builtinRow("2", "", "")},           // before its line feed
      {40, builtinRow("1", "a", "") + builtinRow("2", "", "cut short")},  // after it
  };
  for (const auto& c : cases) {
    resetRunState();
    useBuiltinIds();
    Console con;
    FailingSource source(input, c.failAt);
    DosReader in(source);
    std::string file;
    DosWriter out(&file);
    EXPECT_EQ(translateStream(in, out), kExitStoppedEarly);  // notice 7
    EXPECT_EQ(file, c.file) << "read error after " << c.failAt << " bytes";
    EXPECT_NE(con.out().find("notice code:  7 -- Error reading input file."), std::string::npos)
        << c.failAt;
  }
}

TEST(Translate, OddLinesStopTheLoop) {
  resetRunState();
  useBuiltinIds();
  std::string file;
  DosWriter out(&file);
  int refs = 0;
  EXPECT_EQ(translate("", out, &refs), 1);
  EXPECT_EQ(translate(std::string(255, 'x'), out, &refs), 1);
  EXPECT_EQ(translate(std::string(254, 'x'), out, &refs), 0);
  EXPECT_EQ(NoticeLog.flag[4], 'Y');
  EXPECT_EQ(refs, 0);
}

TEST(AskFileNm, ReadsWholeLineAndEndsQuietlyOnNothing) {
  resetRunState();
  {
    Console con(std::string(300, 'n') + "\r\nsecond\n");
    std::string name;
    askFileNm("Name", name);
    EXPECT_EQ(name, std::string(300, 'n'));
    askFileNm("Again", name);
    EXPECT_EQ(name, "second");
    EXPECT_EQ(con.out(), "Name: Again: ");
    expectFatal([&] { askFileNm("Third", name); }, nullptr, nullptr, 1);  // end of input
  }
  {
    Console con("\n");
    std::string name;
    expectFatal([&] { askFileNm("Name", name); }, nullptr, nullptr, 1);  // an empty name
  }
}

TEST(ReportFatal, WritesReportAndHints) {
  Console con;
  EXPECT_EQ(reportFatal({"lnSplitr", "Bad input line.", 20}), 20);
  EXPECT_EQ(con.errText, "\r\nFatal Error.\r\n lnSplitr: Bad input line.\r\n");
  EXPECT_EQ(con.out(),
            "\r\n This sort of error is typically caused by an error in"
            "\r\n the input file.  Look for line noise altering the file."
            "\r\n Be sure it's from MEDLINE.  AIDSLINE files require the"
            "\r\n use of a configuration file (see manual).");
  EXPECT_EQ(reportFatal({nullptr, nullptr, 1}), 1);
}

}  // namespace
}  // namespace kirolane
