// The comma-delimited writer: a reference gathered as spans of the reader's
// buffer is written as the same bytes as its values give, whatever its texts'
// lengths and quotes, the separators' lengths, and the room the output has.
#include "output/csv_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "config/id_table.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/ref_array.h"
#include "records/translation.h"
#include "run/translate.h"
#include "unit_support.h"

namespace kirolane {
namespace {

// An old-style download whose texts have every length from 0 to 70, with
// double quotes at changing places, on repeated tag lines and continuation lines.
std::string download() {
  std::string in;
  unsigned seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int ref = 0; ref < 40; ++ref) {
    in += "UI  - " + std::to_string(1000 + ref) + "\n";
    for (const char* tag : {"AU", "TI", "MH", "AU", "AB", "MH"}) {
      std::string text;
      const std::size_t n = (next() % 71);
      for (std::size_t i = 0; i < n; ++i) {
        const unsigned r = next() % 13;
        text += r == 0 ? '"' : r == 1 ? '\'' : static_cast<char>('a' + r);
      }
      in += std::string(tag) + (std::string(tag).size() == 2 ? "  - " : " - ") + text + "\n";
      if (next() % 3 == 0) in += "      \"cont\" " + text.substr(0, text.size() / 2) + "\n";
    }
    if (ref % 5 == 0) in += "AB  - \n";  // an empty text
  }
  return in;
}

// What the main loop writes of `input`: as spans of the reader's buffer, or
// (values) each text copied into its value; into a buffered or an immediate
// writer (which has no room to lend: the line goes out piece by piece).
std::string written(const IdTable& table, const std::string& input, bool values, bool immediate) {
  Translation t(table, Quotes::kToApostrophe);
  // Noting the items' pieces takes a translation off the spans.
  t.ref.recordPieces = values;
  EXPECT_EQ(spansFit(t), !values);
  DosReader in{std::string_view(input)};
  std::string file;
  DosWriter out(&file, immediate);
  CsvWriter csv(out);
  t.sink = &csv;
  EXPECT_EQ(translateInput(t, in, out, Progress{false, 0, nullptr, 0}, nullptr), 40);
  EXPECT_TRUE(out.close());
  return file;
}

TEST(CsvWriter, SpansGiveTheBytesOfTheValues) {
  const struct {
    const char* what;
    const char* cfg;
  } tables[] = {
      {"separators of one, two and three characters",
       "UI\nUI\nAU \", \"\nTI \" \"\nMH \"; \"\nAB \"+++\"\n"},
      {"a line feed as a separator", "UI\nUI\nAU \nTI \" \"\nMH \"; \"\nAB \"+++\"\n"},
      {"a separator longer than a vector", "UI\nUI\nAU \"<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<>\"\n"},
  };
  const std::string input = download();
  for (const auto& c : tables) {
    SCOPED_TRACE(c.what);
    const IdTable table = unit::tableOf(c.cfg);
    ASSERT_TRUE(table.routes.empty());
    const std::string want = written(table, input, true, false);
    // The values' bytes themselves: quotes made apostrophes, a line per reference.
    EXPECT_EQ(want.find("\"\""), want.find("\"\",")) << "no doubled quote but empty values";
    EXPECT_NE(want.find('\''), std::string::npos);
    EXPECT_EQ(written(table, input, false, false), want) << "spans, the line in the output's room";
    EXPECT_EQ(written(table, input, false, true), want) << "spans, piece by piece";
    EXPECT_EQ(written(table, input, true, true), want) << "values, piece by piece";
  }
}

}  // namespace
}  // namespace kirolane
