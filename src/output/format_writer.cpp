#include "output/format_writer.h"

namespace kirolane {

namespace {

// The writer of `format`, made in `held`.
RecordWriter* makeWriter(std::variant<CsvWriter, TsvWriter, JsonlWriter, RisWriter>& held,
                         OutputFormat format, DosWriter& out, Quotes nameQuotes) {
  switch (format) {
    case OutputFormat::kTsv:
      return &held.emplace<TsvWriter>(out);
    case OutputFormat::kJsonl:
      return &held.emplace<JsonlWriter>(out, nameQuotes);
    case OutputFormat::kRis:
      return &held.emplace<RisWriter>(out);
    case OutputFormat::kCsv:
      break;
  }
  return &std::get<CsvWriter>(held);
}

}  // namespace

FormatWriter::FormatWriter(OutputFormat format, DosWriter& out, Quotes nameQuotes)
    : held_(std::in_place_type<CsvWriter>, out),
      writer_(makeWriter(held_, format, out, nameQuotes)) {}

void writeHeaderRow(const IdTable& table, Quotes quotes, OutputFormat format, DosWriter& out) {
  FormatWriter(format, out, quotes).writer().header(table, quotes);
}

std::size_t countRecordEnds(std::string_view bytes, OutputFormat format, bool* quoted) {
  std::size_t ends = 0;
  if (format == OutputFormat::kRis) {
    // A record ends with a blank line: a line feed after nothing but a CR.
    bool blank = *quoted;
    for (const char c : bytes) {
      if (c == '\n') {
        ends += blank ? 1 : 0;
        blank = true;
      } else if (c != '\r') {
        blank = false;
      }
    }
    *quoted = blank;
    return ends;
  }
  if (format != OutputFormat::kCsv) {
    for (const char c : bytes) ends += c == '\n' ? 1 : 0;
    return ends;
  }
  bool in = *quoted;
  for (const char c : bytes) {
    if (c == '"') {
      in = !in;  // a doubled quote goes out and back in
    } else if (c == '\n' && !in) {
      ++ends;
    }
  }
  *quoted = in;
  return ends;
}

}  // namespace kirolane
