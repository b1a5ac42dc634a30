// The comma-delimited line, the program's own output: the values of fields 1 to
// idCount, each in double quotes, separated by commas, then a line end (CR LF).
// With Quotes::kKeep each double quote in a value is written as two; a separator
// that holds a line feed writes it as a line end. A reference gathered as spans
// (RefArray::spanning) is copied from where the reader holds it, its quotes made
// apostrophes on the way, in the widest group kernel the processor runs
// (base/quote_kernels.h); the bytes are those its values would give.
//
// Layer: output, above records. Reads the table and the ref array of the
// translation it is handed. Fatal "fcn WriteRecToFile" / "write failed" / 80.
#ifndef KIROLANE_OUTPUT_CSV_WRITER_H_
#define KIROLANE_OUTPUT_CSV_WRITER_H_

#include "output/record_writer.h"

namespace kirolane {

struct Translation;

class CsvWriter final : public RecordWriter {
 public:
  explicit CsvWriter(DosWriter& out);

  /// A table without fields gives one empty value.
  void header(const IdTable& table, Quotes quotes) override;
  void reference(Translation& t) override;

  /// Writes a line of spans at `at`, from its first double quote to its last
  /// value (as the frame of the line says), and returns its end.
  using FillFn = char* (*)(char* at, const Translation& t, const char* base);

 private:
  void writeSpans(const Translation& t);
  void writeValues(const Translation& t);

  FillFn fill_;  // the span line in the widest group kernel there is; null: none
};

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_CSV_WRITER_H_
