// The writer of one output format: the header row, then each complete reference
// (records/ref_sink.h) into a text writer. csv, tsv, JSON Lines and RIS each have
// one (output/csv_writer.h, tsv_writer.h, jsonl_writer.h, ris_writer.h);
// output/format_writer.h picks the one of a run's format.
//
// Layer: output, above records. A writer keeps only what its format makes once
// per run (JSON keys, RIS columns) and its buffers. Fatal "fcn WriteRecToFile" /
// "write failed" / 80 when the output reports a failure after a write.
#ifndef KIROLANE_OUTPUT_RECORD_WRITER_H_
#define KIROLANE_OUTPUT_RECORD_WRITER_H_

#include "base/reports.h"
#include "platform/text_writer.h"
#include "records/ref_sink.h"
#include "records/split_line.h"

namespace kirolane {

struct IdTable;

class RecordWriter : public RefSink {
 public:
  /// Writes `table`'s header row: each column's name (columnName) written as a
  /// value is, with Quotes::kToApostrophe its double quotes made apostrophes, with
  /// kKeep as the format writes a kept quote. (Only a column named by its ID can
  /// hold one: the reader makes the quotes of a name given in the table
  /// apostrophes.) A format without a header row (JSON Lines, RIS) writes nothing.
  virtual void header(const IdTable& table, Quotes quotes) = 0;

 protected:
  explicit RecordWriter(DosWriter& out) : out_(out) {}
  ~RecordWriter() = default;
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  /// Fatal "fcn WriteRecToFile" / "write failed" / 80 when the output reports a
  /// failure.
  void checkWritten() const {
    if (out_.error()) fatalError(kRecordWriteFailed);
  }

  DosWriter& out_;
};

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_RECORD_WRITER_H_
