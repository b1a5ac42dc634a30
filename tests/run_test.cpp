// The run: record-start decisions, the notice registry and the main loop, driven
// in-process with the console captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/reports.h"
#include "config/id_table.h"
#include "output/csv_writer.h"
#include "failing_source.h"
#include "fatal_expect.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/record_start.h"
#include "records/translation.h"
#include "run/console_report.h"
#include "run/fatal_report.h"
#include "run/file_names.h"
#include "run/notice.h"
#include "run/translate.h"
#include "run/translator.h"
#include "unit_support.h"

namespace kirolane {
namespace {

// startsNewRef on a split line that holds `id` (at most four characters) as the
// splitter leaves it: zero bytes after its end.
bool newRef(Translation& t, const char* id) {
  std::memset(t.splitLine.id, 0, sizeof t.splitLine.id);
  std::memcpy(t.splitLine.id, id, std::strlen(id));
  return startsNewRef(t) == 1;
}

TEST(StartsNewRef, StartsOnRecordStartIdThatDiffersFromPrevious) {
  const IdTable table = builtinIds(false);
  Translation t(table, Quotes::kToApostrophe);
  EXPECT_STREQ(t.prevId.id, "~~");  // a new translation has seen no line
  EXPECT_FALSE(newRef(t, ""));
  EXPECT_TRUE(newRef(t, "UI"));
  EXPECT_FALSE(newRef(t, "UI"));  // directly after itself
  EXPECT_FALSE(newRef(t, "AU"));
  EXPECT_TRUE(newRef(t, "UI"));
  EXPECT_FALSE(newRef(t, "   "));
  EXPECT_STREQ(t.prevId.id, "   ");
  EXPECT_TRUE(newRef(t, "UI"));  // after a continuation line
}

TEST(StartsNewRef, FourLetterRecordStartIdIsRememberedWhole) {
  const IdTable table = unit::tableOf("PMID\n");
  ASSERT_TRUE(table.pubmed);
  Translation t(table, Quotes::kKeep);
  EXPECT_TRUE(newRef(t, "PMID"));
  EXPECT_STREQ(t.prevId.id, "PMID");
  EXPECT_FALSE(newRef(t, "PMID"));  // directly after itself
  EXPECT_FALSE(newRef(t, "PMI"));
  EXPECT_TRUE(newRef(t, "PMID"));
}

// startsNewRef against its definition, spelled out with strings: the ID equals the
// record-start ID and differs from the previous one, which it then becomes. The
// ID lies in the split line's five bytes with other bytes after its end; a fifth
// byte that is not zero takes the byte-wise comparison instead of the word one,
// so the two alternate within a sequence and each must leave the previous ID as
// the other reads it.
TEST(StartsNewRef, AgreesWithTheDefinitionOverSequences) {
  const char* const refIds[] = {"UI", "PMID", "", "U", "UIXYZ", "A", "AU"};
  const char* const ids[] = {"UI",   "U",   "UIX", "UIXY", "",   "   ",
                             "PMID", "PMI", "A B", "A",    "AU", "~~"};
  unsigned seed = 99;
  for (const char* refId : refIds) {
    const IdTable table = unit::tableOf(std::string(refId) + "\nAU\n");
    ASSERT_EQ(table.refId, refId);
    Translation t(table, Quotes::kToApostrophe);
    std::string prev = "~~";
    for (int step = 0; step < 3000; ++step) {
      seed = seed * 1103515245u + 12345u;
      const std::string id = ids[(seed >> 16) % std::size(ids)];
      SplitLine& sl = t.splitLine;
      std::memset(sl.id, '#', sizeof sl.id);
      std::memcpy(sl.id, id.c_str(), id.size() + 1);
      if (id.size() < 4 && (seed & 0x100) == 0) sl.id[4] = '\0';
      const bool want = id == refId && id != prev;
      ASSERT_EQ(startsNewRef(t) == 1, want)
          << "refId " << refId << ", id " << id << ", prev " << prev;
      prev = id;
      ASSERT_EQ(std::string(t.prevId.id), prev);
    }
  }
}

TEST(StartsNewRef, EmptyRecordStartIdMatchesBeforeFirstTagLine) {
  const IdTable table =
      unit::tableOf("\nAU\n");  // a blank first line: the record-start ID is empty
  ASSERT_EQ(table.refId, "");
  Translation t(table, Quotes::kToApostrophe);
  EXPECT_TRUE(newRef(t, ""));  // differs from the start value "~~"
  EXPECT_FALSE(newRef(t, ""));
}

TEST(Notice, KeepsFirstMessageAndReportsInCodeOrder) {
  unit::Console con;
  NoticeRegistry none;
  EXPECT_EQ(Notice(none, {}, kNoticeReport), 0);
  EXPECT_EQ(con.out(), "");  // no notice, no report
  NoticeRegistry log;
  Notice(log, "seven", 7);
  Notice(log, "twelve", 12);
  Notice(log, "three", 3);
  Notice(log, "three again", 3);
  EXPECT_TRUE(log.any);
  Notice(log, "unused", kNoticeReport);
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
    NoticeRegistry log;
    expectFatal([&] { Notice(log, "x", code); }, "Notice", "Bad message code", 130);
    EXPECT_FALSE(log.any);
  }
}

TEST(ShowProgress, BuildsOneLine) {
  unit::Console con;
  showProgress(5, 5);
  showProgress(10, 5);
  showProgress(15, 5);
  EXPECT_EQ(con.out(), "\r\nWorking ... 5 10 15");
}

// The progress line's first drawing: the count, its word in the singular for one,
// and the size in KiB below a MiB and in MiB from exactly one on (that of the
// inputs when it is known, else that of what was read). What follows the figures
// (the time left, the rate) depends on the clock and is not compared.
TEST(ProgressLine, CountAndUnitOfTheFirstDrawing) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::int64_t refs;
    std::uint64_t bytes;
    std::uint64_t total;  // 0: not known
    const char* want;
  } cases[] = {
      {0, 0, 0, "0 references, 0.0 KiB read"},
      {1, 512, 0, "1 reference, 0.5 KiB read"},
      {2, 512, 0, "2 references, 0.5 KiB read"},
      {11, kMiB - 1, 0, "11 references, 1023.9 KiB read"},
      {11, kMiB, 0, "11 references, 1.0 MiB read"},
      {1, kMiB / 2, kMiB - 1, "1 reference, 512.0 of 1023.9 KiB (50%)"},
      {1, kMiB / 2, kMiB, "1 reference, 0.5 of 1.0 MiB (50%)"},
  };
  for (const auto& c : cases) {
    unit::Console con;
    ProgressLine line(std::chrono::nanoseconds(0), c.total, 0);
    line.update(c.refs, c.bytes);
    const std::string want = std::string("\r\n") + c.want;
    EXPECT_EQ(con.out().substr(0, want.size()), want) << c.want;
    // The figures end there: a rate or the time left may follow, not more digits.
    const std::string after = con.out().substr(std::min(want.size(), con.out().size()));
    EXPECT_TRUE(after.empty() || after[0] == ',') << c.want << ": " << con.out();
  }
}

// One input as a run of it ends: translated, the output closed, the notice report
// and the summary on the console. Returns the translation's result.
Translated runOne(const IdTable& table, DosReader& in, std::string* file) {
  DosWriter out(file);
  Translated r = translateReader(table, in, out, TranslateOptions{});
  EXPECT_TRUE(out.close());
  Notice(r.notices, {}, kNoticeReport);
  showSummary(r.count);
  return r;
}

TEST(Translate, WholeRunInProcess) {
  const IdTable table = builtinIds(false);
  unit::Console con;
  const std::string input = "UI  - 1\nAU  - a\nXX  - b\nUI  - 2\n";
  DosReader in{std::string_view(input)};
  std::string file;
  const Translated r = runOne(table, in, &file);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.fatal.has_value());
  EXPECT_EQ(file,
            "\"1\",\"a\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
            "\"2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
  EXPECT_NE(con.out().find("notice code:  3 -- Unrecognized ID ignored."), std::string::npos);
  EXPECT_NE(con.out().find("References translated: 2\r\n"), std::string::npos);
}

// Reads of `first`, first + 1, ... bytes in turn (back to 1 after 61).
class GrowingReads : public DosReader::Source {
 public:
  GrowingReads(std::string_view bytes, std::size_t first) : bytes_(bytes), step_(first - 1) {}
  long read(char* dst, std::size_t n) override {
    step_ = step_ % 61 + 1;
    const std::size_t take = std::min({n, step_, bytes_.size()});
    std::memcpy(dst, bytes_.data(), take);
    bytes_.remove_prefix(take);
    return static_cast<long>(take);
  }

 private:
  std::string_view bytes_;
  std::size_t step_;
};

// Notice 12 (bytes not in UTF-8) says the same of the lines translated whatever
// the sizes of the reads: also where the look for data after a Ctrl-Z reads into
// the buffer that held them.
TEST(Translate, BytesNotInUtf8AreNoticedInReadsOfAnySize) {
  const IdTable table = builtinIds(false);
  const std::string input =
      std::string("UI  - 1\r\xFETI  - a\r\n      b\r\n\x1aUI  - 2\r\n", 37);
  for (std::size_t first = 1; first <= 61; ++first) {
    unit::Console con;
    GrowingReads reads(input, first);
    DosReader in(reads);
    std::string file;
    DosWriter out(&file);
    TranslateOptions options;
    options.progress = true;
    const Translated r = translateReader(table, in, out, options);
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(r.notices.raised[kNoticeNotUtf8Kept]) << "reads from " << first;
    EXPECT_TRUE(r.notices.raised[kNoticeAfterCtrlZ]) << "reads from " << first;
  }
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
TEST(Translate, ReadErrorMidFileDropsTheCutLine) {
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
  const IdTable table = builtinIds(false);
  for (const auto& c : cases) {
    unit::Console con;
    FailingSource source(input, c.failAt);
    DosReader in(source);
    std::string file;
    const Translated r = runOne(table, in, &file);
    EXPECT_EQ(r.status, kExitStoppedEarly) << c.failAt;  // notice 7
    EXPECT_EQ(file, c.file) << "read error after " << c.failAt << " bytes";
    EXPECT_NE(con.out().find("notice code:  7 -- Error reading input file."), std::string::npos)
        << c.failAt;
  }
}

// An odd line (one that starts with a zero byte, or a read of 255 characters)
// stops the main loop: the references before it are written, nothing after it is
// read. A line of 254 characters with its line feed is no odd line.
TEST(TranslateInput, OddLinesStopTheLoop) {
  using namespace std::string_literals;
  const std::string first = "UI  - 1\n";
  const std::string after = "AU  - b\nUI  - 2\n";  // read only past a line that is not odd
  const std::string cut = builtinRow("1", "", "");
  const struct {
    const char* what;
    std::string input;
    int refs;
    std::string file;
    bool odd;  // notices 4 and 1
  } cases[] = {
      {"a zero byte first", "\0UI  - 1\n"s, 0, "", true},
      {"a zero byte after a reference", first + "\0rest\n"s + after, 1, cut, true},
      {"255 characters", first + std::string(255, 'x') + "\n" + after, 1, cut, true},
      {"254 characters and the line feed", first + std::string(254, 'x') + "\n" + after, 1, cut,
       true},
      {"254 characters at the end", first + std::string(254, 'x'), 1, cut, false},
      {"253 characters and the line feed", first + std::string(253, 'x') + "\n" + after, 2,
       builtinRow("1", "b", "") + builtinRow("2", "", ""), false},
  };
  const IdTable table = builtinIds(false);
  for (const auto& c : cases) {
    Translation t(table, Quotes::kToApostrophe);
    DosReader in{std::string_view(c.input)};
    std::string file;
    DosWriter out(&file);
    CsvWriter csv(out);
    t.sink = &csv;
    int started = -1;
    EXPECT_EQ(translateInput(t, in, out, Progress{false, 0, nullptr, 0}, &started), c.refs)
        << c.what;
    EXPECT_EQ(started, c.refs) << c.what;
    ASSERT_TRUE(out.close()) << c.what;
    EXPECT_EQ(file, c.file) << c.what;
    EXPECT_EQ(t.notices.raised[kNoticeOddLine], c.odd) << c.what;
    EXPECT_EQ(t.notices.raised[kNoticeTranslation], c.odd) << c.what;
    EXPECT_EQ(t.notices.raised[kNoticeNothing], c.refs == 0) << c.what;
  }
}

// References as the main loop reads them with an old table, each built with the
// values its fields must get: the model of the comma-delimited line that the
// loop's references, gathered where the reader holds them, must give.
const char* const kHeldCfg = "UI\nUI\nTI\nAB\nAU \"; \"\nMH \" :: \"\n";
const char* const kHeldTags[] = {"UI", "TI", "AB", "AU", "MH"};
const char* const kHeldSeps[] = {" ", " ", " ", "; ", " :: "};

struct HeldModel {
  std::mt19937 rng{7};
  std::string input;
  std::string file;  // what the loop must write for the references so far

  std::size_t below(std::size_t n) { return rng() % n; }

  // A text of `n` characters: letters, blanks inside, and double quotes (which a
  // value takes as apostrophes) at any place; with `cr`, lone carriage returns
  // that the reader drops. Returns the text as written and, in *taken, as taken.
  std::string text(std::size_t n, bool cr, std::string* taken) {
    std::string t;
    taken->clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t r = below(20);
      const char c = r == 0 ? '"' : (r == 1 && i > 0 && i + 1 < n) ? ' ' : static_cast<char>('a' + r);
      t += c;
      *taken += c == '"' ? '\'' : c;
      if (cr && below(8) == 0) t += '\r';
    }
    return t;
  }
  void line(const std::string& bytes) { input += bytes + (below(2) == 0 ? "\r\n" : "\n"); }

  // A reference of `items` items of random fields, each with up to `wraps`
  // continuation lines; `dropped` lines of a tag the table does not take go
  // between them (with a continuation line each), `cr` puts lone carriage
  // returns into the texts.
  void ref(int ui, int items, int wraps, int dropped, bool cr) {
    std::vector<std::string> values(5);
    auto add = [&](std::size_t f, const std::string& taken) {
      if (!values[f].empty()) values[f] += kHeldSeps[f];
      values[f] += taken;
    };
    line("UI  - " + std::to_string(ui));
    values[0] = std::to_string(ui);
    std::string taken;
    for (int i = 0; i < items || dropped > 0; ++i) {
      if (dropped > 0 && (i >= items || below(2) == 0)) {
        --dropped;
        line("XX  - " + text(1 + below(85), cr, &taken));
        line("      " + text(below(80), cr, &taken));
        continue;
      }
      const std::size_t f = 1 + below(4);
      line(std::string(kHeldTags[f]) + "  - " + text(below(92), cr, &taken));
      add(f, taken);
      for (int w = static_cast<int>(below(static_cast<std::size_t>(wraps) + 1)); w > 0; --w) {
        line("      " + text(below(92), cr, &taken));  // 0 to 91 characters: one of blanks
        add(f, taken);
      }
    }
    file += "\"";
    for (std::size_t f = 0; f < values.size(); ++f) file += (f > 0 ? "\",\"" : "") + values[f];
    file += "\"\r\n";
  }
};

// The loop's whole run over `input`, read from memory or in reads of random
// sizes: what it writes and the references it counted.
struct HeldRun {
  std::string file;
  int refs = 0;
};
HeldRun runHeld(const IdTable& table, const std::string& input, bool shortReads) {
  Translation t(table, Quotes::kToApostrophe);
  FailingSource source(input, input.size() + 1);
  DosReader memory{std::string_view(input)};
  DosReader chunks(source);
  HeldRun r;
  DosWriter out(&r.file);
  CsvWriter csv(out);
  t.sink = &csv;
  try {
    r.refs = translateInput(t, shortReads ? chunks : memory, out, Progress{false, 0, nullptr, 0},
                            nullptr);
  } catch (const FatalError& e) {
    ADD_FAILURE() << "fatal " << e.status << ": " << e.where << " / " << e.what;
  }
  EXPECT_TRUE(out.close());
  return r;
}

// The texts of a reference stay in the reader's buffer until it is written: its
// lines cross the reader's blocks and its reads of random sizes (a refill in the
// middle of a line, of a reference, of a CR LF), a line cooked byte by byte (its
// lone carriage returns dropped) moves with the reference, and every double
// quote, at any place in a text and across the texts of a value, becomes an
// apostrophe. A reference larger than the reader holds (a large list of authors,
// or lines dropped between its items) is written the same, before and after it,
// and so are the references after it.
TEST(TranslateInput, ReferencesHeldInTheReaderGiveTheirValues) {
  const IdTable table = unit::tableOf(kHeldCfg);
  ASSERT_FALSE(table.pubmed);
  const struct {
    const char* what;
    int refs, items, wraps, dropped;
    bool cr;
    int bigAt;  // the reference that holds 1,200 dropped lines (about 110 KB), -1: none
  } cases[] = {
      {"short references across many blocks", 3000, 6, 2, 0, false, -1},
      {"long values of many continuation lines", 300, 30, 12, 0, false, -1},
      {"lone carriage returns", 400, 8, 4, 1, true, -1},
      {"a reference larger than the reader holds, first", 150, 8, 3, 1, false, 0},
      {"a reference larger than the reader holds, in the middle", 300, 8, 3, 1, false, 150},
      {"a reference larger than the reader holds, last", 150, 8, 3, 1, true, 149},
  };
  for (const auto& c : cases) {
    HeldModel m;
    for (int i = 0; i < c.refs; ++i) {
      m.ref(i + 1, c.items, c.wraps, i == c.bigAt ? 1200 : c.dropped, c.cr);
    }
    ASSERT_GT(m.input.size(), std::size_t{200000}) << c.what;  // several read blocks
    for (const bool shortReads : {false, true}) {
      const HeldRun r = runHeld(table, m.input, shortReads);
      EXPECT_EQ(r.refs, c.refs) << c.what << (shortReads ? ", short reads" : "");
      EXPECT_TRUE(r.file == m.file) << c.what << (shortReads ? ", short reads" : "")
                                    << ": output of " << r.file.size() << " bytes, "
                                    << m.file.size() << " expected, first difference at "
                                    << std::mismatch(r.file.begin(), r.file.end(),
                                                     m.file.begin(), m.file.end())
                                               .first -
                                           r.file.begin();
    }
  }
}

// The field limit ends the run at the same line whether the reference's texts
// are still held by the reader or were copied into its values because the
// reference grew larger than the reader holds: a value of 9998 characters of
// texts (plus a separator) passes, one more line fails with status 30, and the
// references before are written.
TEST(TranslateInput, FieldLimitEndsTheRunAtTheSameLineForAHeldReference) {
  const IdTable table = unit::tableOf(kHeldCfg);
  for (const bool large : {false, true}) {
    HeldModel m;
    m.ref(1, 5, 2, 0, false);
    m.ref(2, 5, 2, 0, false);
    const std::string before = m.file;
    std::string ab = "UI  - 3\n";
    // Dropped lines first: the reader lets go of the reference before the limit.
    if (large) {
      for (int i = 0; i < 1000; ++i) ab += "XX  - " + std::string(80, 'x') + "\n";
    }
    ab += "AB  - " + std::string(90, 'a') + "\n";
    for (int i = 0; i < 108; ++i) ab += "      " + std::string(90, '"') + "\n";
    ab += "      " + std::string(80, 'c') + "\n";  // 9999: 9998 of texts, one separator
    for (const bool over : {false, true}) {
      const std::string input = m.input + ab + (over ? "      \n" : "") + "UI  - 4\n";
      const std::string what = std::string(large ? "larger than held" : "held") +
                               (over ? ", over the limit" : ", at the limit");
      Translation t(table, Quotes::kToApostrophe);
      DosReader in{std::string_view(input)};
      std::string file;
      DosWriter out(&file);
      CsvWriter csv(out);
      t.sink = &csv;
      if (over) {
        expectFatal([&] { translateInput(t, in, out, Progress{false, 0, nullptr, 0}, nullptr); },
                    "AppdLnToRef", "Field far too large to be part of MEDLINE", 30);
        ASSERT_TRUE(out.close()) << what;
        EXPECT_TRUE(file == before) << what;
        continue;
      }
      EXPECT_EQ(translateInput(t, in, out, Progress{false, 0, nullptr, 0}, nullptr), 4) << what;
      ASSERT_TRUE(out.close()) << what;
      std::string value = std::string(90, 'a');
      for (int i = 0; i < 108; ++i) value += " " + std::string(90, '\'');
      value += " " + std::string(80, 'c');
      ASSERT_EQ(value.size(), 9999u);
      EXPECT_TRUE(file == before + "\"3\",\"\",\"" + value + "\",\"\",\"\"\r\n" +
                              "\"4\",\"\",\"\",\"\",\"\"\r\n")
          << what;
    }
  }
}

// The classic command line without names asks for both; a name is the whole typed
// line, of any length; an empty answer or none ends the run quietly with status 1.
TEST(GetFileNm, AsksForMissingNamesReadingWholeLines) {
  {
    unit::Console con(std::string(300, 'n') + "\r\nsecond\n");
    std::string inName, outName;
    getFileNm({}, inName, outName);
    EXPECT_EQ(inName, std::string(300, 'n'));
    EXPECT_EQ(outName, "second");
    EXPECT_EQ(con.out(), "\r\nName of file to be translated: Save results as: ");
    // The output's prompt at the end of the input.
    expectFatal([&] { getFileNm({"in.txt"}, inName, outName); }, nullptr, nullptr, 1);
  }
  {
    unit::Console con("\n");
    std::string inName, outName;
    expectFatal([&] { getFileNm({}, inName, outName); }, nullptr, nullptr, 1);  // an empty name
  }
}

TEST(ReportFatal, WritesReportAndHints) {
  unit::Console con;
  EXPECT_EQ(reportFatal({"lnSplitr", "Bad input line.", 20}), 20);
  EXPECT_EQ(con.err(), "\r\nFatal Error.\r\n lnSplitr: Bad input line.\r\n");
  EXPECT_EQ(con.out(),
            "\r\n This sort of error is typically caused by an error in"
            "\r\n the input file.  Look for line noise altering the file."
            "\r\n Be sure it's from MEDLINE.  AIDSLINE files require the"
            "\r\n use of a configuration file (see manual).");
  EXPECT_EQ(reportFatal({nullptr, nullptr, 1}), 1);
}

}  // namespace
}  // namespace kirolane
