// Tab-separated values: each value as the comma-delimited line has it (the same
// quote rule, the same separators between items), without quotes, separated by
// tabs, the line ended by a line feed; a tab, carriage return, line feed or
// backslash inside a value is written \t, \r, \n, \\ (a separator holding a line
// feed gives \n, where the comma-delimited line has CR LF). The header row: the
// column names as values.
//
// Layer: output, above records. Reads the table and the ref array of the
// translation it is handed. Fatal "fcn WriteRecToFile" / "write failed" / 80.
#ifndef KIROLANE_OUTPUT_TSV_WRITER_H_
#define KIROLANE_OUTPUT_TSV_WRITER_H_

#include "output/record_writer.h"

namespace kirolane {

struct Translation;

class TsvWriter final : public RecordWriter {
 public:
  explicit TsvWriter(DosWriter& out) : RecordWriter(out) {}

  void header(const IdTable& table, Quotes quotes) override;
  void reference(Translation& t) override;
};

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_TSV_WRITER_H_
