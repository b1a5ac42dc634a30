// The writer of an output format (--format), picked once per output: the
// comma-delimited line (output/csv_writer.h), tsv, JSON Lines or RIS; the header
// row of a format; and the line ends of what a format's writer wrote, counted.
//
// Layer: output, above records. Holds its writer in place (no allocation).
// Fatal as the writers: "fcn WriteRecToFile" / "write failed" / 80.
#ifndef KIROLANE_OUTPUT_FORMAT_WRITER_H_
#define KIROLANE_OUTPUT_FORMAT_WRITER_H_

#include <cstddef>
#include <string_view>
#include <variant>

#include "base/output_format.h"
#include "output/csv_writer.h"
#include "output/jsonl_writer.h"
#include "output/ris_writer.h"
#include "output/tsv_writer.h"

namespace kirolane {

/// The writer of `format` into `out`, which must outlive it. `nameQuotes`: how a
/// JSON Lines key takes a double quote (JsonlWriter).
class FormatWriter {
 public:
  FormatWriter(OutputFormat format, DosWriter& out, Quotes nameQuotes);
  FormatWriter(const FormatWriter&) = delete;
  FormatWriter& operator=(const FormatWriter&) = delete;

  RecordWriter& writer() { return *writer_; }

 private:
  std::variant<CsvWriter, TsvWriter, JsonlWriter, RisWriter> held_;
  RecordWriter* writer_;
};

/// Writes `table`'s header row in `format`'s shape (RecordWriter::header): for an
/// output whose writers come later, one per input.
void writeHeaderRow(const IdTable& table, Quotes quotes, OutputFormat format, DosWriter& out);

/// Counts the line ends of `bytes`, a piece of what the writers of `format`
/// wrote, that end a header row or a record. In csv every value stands in double
/// quotes and holds no double quote but doubled ones, so a line feed ends a line
/// only outside them (one that a separator put into a value does not); `*quoted`
/// says whether the pieces before ended inside a value (false at the start of the
/// output) and is set for the next piece. A tsv or JSON Lines value holds no line
/// feed (it is escaped): every one ends a line. A RIS record ends with a blank
/// line (its values hold no line end): a line feed ends a record when only a CR
/// stands before it on its line; `*quoted` then says whether the pieces before
/// ended on such a line so far (false at the start).
std::size_t countRecordEnds(std::string_view bytes, OutputFormat format, bool* quoted);

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_FORMAT_WRITER_H_
