// The writers picked by format: each format's header row (a name's double quotes
// by the quote rule, long names across the pieces they are converted in), and
// the writer each format gets.
#include "output/format_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "config/id_table.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/translation.h"
#include "run/translate.h"
#include "unit_support.h"

namespace kirolane {
namespace {

std::string apostrophes(std::string s) {
  for (char& c : s) c = c == '"' ? '\'' : c;
  return s;
}

std::string doubled(const std::string& s) {
  std::string out;
  for (const char c : s) out += c == '"' ? "\"\"" : std::string(1, c);
  return out;
}

std::string headerOf(const IdTable& table, Quotes quotes, OutputFormat format) {
  std::string sink;
  DosWriter out(&sink);
  writeHeaderRow(table, quotes, format, out);
  EXPECT_TRUE(out.close());
  return sink;
}

TEST(HeaderRow, NamesTakeTheQuoteRuleInEveryFormat) {
  // Names as a table may hold them past its reader: quotes at the edges, one
  // long name with quotes about where it is cut into pieces, and a line feed.
  IdTable table = unit::tableOf("UI\nUI\nTI\nAB\nAU\n");
  ASSERT_EQ(table.idCount, 4);
  std::string longName(600, 'n');
  for (const std::size_t q : {0, 255, 256, 257, 511, 512, 599}) longName[q] = '"';
  table.names.resize(5);
  table.names[1] = "\"id\"";
  table.names[2] = longName;
  table.names[3] = "a\"b\nc";
  table.names[4] = "";  // no name: its ID
  const std::string names[] = {table.names[1], longName, table.names[3], "AU"};
  for (const Quotes quotes : {Quotes::kToApostrophe, Quotes::kKeep}) {
    const bool keep = quotes == Quotes::kKeep;
    SCOPED_TRACE(keep ? "quotes kept" : "quotes made apostrophes");
    std::string csv;
    std::string tsv;
    for (const std::string& name : names) {
      const std::string crlf = [&] {
        std::string s;
        for (const char c : keep ? doubled(name) : apostrophes(name))
          s += c == '\n' ? "\r\n" : std::string(1, c);
        return s;
      }();
      csv += (csv.empty() ? "\"" : "\",\"") + crlf;
      std::string escaped;
      for (const char c : keep ? name : apostrophes(name))
        escaped += c == '\n' ? "\\n" : std::string(1, c);
      tsv += (tsv.empty() ? "" : "\t") + escaped;
    }
    EXPECT_EQ(headerOf(table, quotes, OutputFormat::kCsv), csv + "\"\r\n");
    EXPECT_EQ(headerOf(table, quotes, OutputFormat::kTsv), tsv + "\n");
    EXPECT_EQ(headerOf(table, quotes, OutputFormat::kJsonl), "");
    EXPECT_EQ(headerOf(table, quotes, OutputFormat::kRis), "");
  }
  // A table without fields: one empty value, or an empty line.
  const IdTable none = unit::tableOf("UI\n");
  EXPECT_EQ(headerOf(none, Quotes::kKeep, OutputFormat::kCsv), "\"\"\r\n");
  EXPECT_EQ(headerOf(none, Quotes::kKeep, OutputFormat::kTsv), "\n");
}

// Each format's writer, picked once, writes that format's line of a reference.
TEST(FormatWriter, EachFormatGetsItsWriter) {
  const IdTable table = unit::tableOf("UI\nUI\nTI\n");
  const struct {
    OutputFormat format;
    const char* line;
  } cases[] = {
      {OutputFormat::kCsv, "\"1\",\"a\\b\tc\"\r\n"},
      {OutputFormat::kTsv, "1\ta\\\\b\\tc\n"},
      {OutputFormat::kJsonl, "{\"UI\":\"1\",\"TI\":\"a\\\\b\\tc\"}\n"},
      {OutputFormat::kRis,
       "TY  - JOUR\r\nTI  - a\\b c\r\nAN  - 1\r\nDB  - MEDLINE\r\nER  - \r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kFormatNames[static_cast<int>(c.format)]);
    TranslationSettings settings;
    settings.keepQuotes = true;  // kKeep in every format
    settings.format = c.format;
    Translation t(table, settings);
    t.ref.recordPieces = c.format == OutputFormat::kJsonl || c.format == OutputFormat::kRis;
    std::string sink;
    DosWriter out(&sink);
    FormatWriter writer(c.format, out, Quotes::kKeep);
    t.sink = &writer.writer();
    DosReader in{std::string_view("UI  - 1\nTI  - a\\b\tc\n")};
    EXPECT_EQ(translateInput(t, in, out, Progress{false, 0, nullptr, 0}, nullptr), 1);
    ASSERT_TRUE(out.close());
    EXPECT_EQ(sink, c.line);
  }
}

}  // namespace
}  // namespace kirolane
