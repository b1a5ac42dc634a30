// Inputs translated at once: each thread's translation is the one the main loop
// makes alone, its notices and its count kept apart, its temporary file without a name.
// Run under ThreadSanitizer (the tsan preset), this also checks that the threads
// share no state but the ID tables they read.
#include "run/jobs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/id_table.h"
#include "output/csv_writer.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/translation.h"
#include "run/notice.h"
#include "run/translate.h"
#include "temp_folder.h"
#include "unit_support.h"

namespace kirolane {
namespace {

using testing_support::TempFolder;

namespace fs = std::filesystem;

std::string download(int refs, int firstUi, const std::string& extra = "") {
  std::string s;
  for (int i = 0; i < refs; ++i) {
    s += "UI  - " + std::to_string(firstUi + i) + "\nAU  - Smith \"J\"\nTI  - A title\n" + extra +
         "\n";
  }
  return s;
}

std::string fileBytes(int fd) {
  std::string s;
  char buf[4096];
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
    s.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return s;
}

// What the main loop makes of `bytes` with `table` on this thread, in a translation
// of its own: the output, the count, the notice flags.
struct Alone {
  std::string out;
  int count = 0;
  NoticeRegistry notices;
};
Alone alone(const std::string& bytes, const IdTable& table, bool keepQuotes = false) {
  DosReader in{std::string_view(bytes)};
  std::string sink;
  DosWriter out(&sink);
  Translation t(table, quotesFor(keepQuotes, table, OutputFormat::kCsv));
  CsvWriter csv(out);
  t.sink = &csv;
  Alone a;
  a.count = translateInput(t, in, out, Progress{false, 0, nullptr, 0}, nullptr);
  out.close();
  a.out = sink;
  a.notices = t.notices;
  return a;
}

// Each input with the table it is handed and the quote rule of the run: the second
// input has a table of its own, which takes no AU line (notice 3) and writes two
// columns; the authors' double quotes are kept, or made apostrophes.
struct EachInputCase {
  const char* name;
  bool keepQuotes;
};
const EachInputCase kEachInputCases[] = {{"QuotesMadeApostrophes", false}, {"QuotesKept", true}};

TEST(TranslateJobs, EachInputIsTranslatedAsAloneWithItsTable) {
  const IdTable medline = unit::builtin("medline");
  const IdTable ownTable = unit::tableOf("UI\nUI\nTI\n");
  const std::vector<std::string> texts = {download(3000, 1), download(10, 5000, "XX  - unknown\n"),
                                          "", download(700, 9000)};
  const std::vector<const IdTable*> tables = {&medline, &ownTable, &medline, &medline};
  // The cases differ where the test looks: a table or a quote rule the jobs ignored
  // would give other bytes.
  ASSERT_NE(alone(texts[1], ownTable).out, alone(texts[1], medline).out);
  ASSERT_NE(alone(texts[0], medline, true).out, alone(texts[0], medline, false).out);
  for (const EachInputCase& c : kEachInputCases) {
    SCOPED_TRACE(c.name);
    std::vector<Alone> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      expected.push_back(alone(texts[i], *tables[i], c.keepQuotes));
    }

    const TempFolder dir;
    std::vector<std::unique_ptr<DosReader>> readers;
    JobSetup setup;
    for (const std::string& t : texts) {
      readers.push_back(std::make_unique<DosReader>(std::string_view(t)));
      setup.inputs.push_back(readers.back().get());
    }
    setup.tempDir = dir.dir().string();
    setup.tables = tables;
    setup.translation.settings.keepQuotes = c.keepQuotes;
    setup.threads = 3;
    {
      TranslateJobs jobs(setup);
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const JobResult& r = jobs.wait(i);
        ASSERT_TRUE(r.translated) << i;
        EXPECT_FALSE(r.failed) << i;
        EXPECT_EQ(r.count, expected[i].count) << i;
        EXPECT_TRUE(fileBytes(r.fd) == expected[i].out) << i;
        EXPECT_EQ(r.notices.raised, expected[i].notices.raised) << i;
        EXPECT_EQ(r.notices.message, expected[i].notices.message) << i;
        EXPECT_TRUE(fs::is_empty(dir.dir())) << i << ": a temporary file has a name";
        if (i % 2 == 0) {
          EXPECT_TRUE(jobs.finish(i));
        }
      }
    }
    EXPECT_TRUE(fs::is_empty(dir.dir())) << "every temporary file is removed";
  }
}

TEST(TranslateJobs, AFatalErrorIsKeptWithTheCountAndTheBytesBeforeIt) {
  const IdTable medline = unit::builtin("medline");
  const std::string bad =
      download(12, 1) + "TI  - " + std::string(92, 'x') + "\n" + download(5, 50);
  const TempFolder dir;
  DosReader again{std::string_view(bad)};
  DosReader in{std::string_view(bad)};
  JobSetup setup;
  setup.inputs = {&in, nullptr, &again};
  setup.tempDir = dir.dir().string();
  setup.tables = {&medline, &medline, &medline};
  setup.threads = 2;
  TranslateJobs jobs(setup);
  const JobResult& r = jobs.wait(0);
  ASSERT_TRUE(r.translated);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.fatal.status, 20);
  EXPECT_STREQ(r.fatal.where, "lnSplitr");
  EXPECT_EQ(r.count, 12);
  // The twelfth reference was still being gathered: the bytes are the eleven
  // written before the fatal line.
  EXPECT_EQ(fileBytes(r.fd), alone(download(11, 1), medline).out);
  EXPECT_FALSE(jobs.wait(1).translated) << "an input without a reader is left to the run";
  EXPECT_TRUE(jobs.wait(2).failed);
  EXPECT_TRUE(fs::is_empty(dir.dir())) << "a temporary file has a name";
}

TEST(TranslateJobs, ThreadsForMinusJ) {
  EXPECT_EQ(jobThreads(4), 4u);
  EXPECT_GE(jobThreads(0), 1u);
}

}  // namespace
}  // namespace kirolane
