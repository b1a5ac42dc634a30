// JSON Lines: one object per reference, its keys the column names (columnName)
// in table order, the line ended by a line feed. A list column (IdTable::lists)
// is an array of its items, found by the pieces the ref array noted, not by the
// separator; a per-author column an array with one array of X items per author;
// any other column a string: its value as the comma-delimited line has it. Text
// is written as it was taken (a double quote stays one), escaped as JSON
// requires, and any byte that is no part of a well-formed UTF-8 character becomes
// U+FFFD (output/text_escapes.h). No header row.
//
// Layer: output, above records. Reads the table and the ref array of the
// translation it is handed; keeps the keys, made at the first reference. Fatal
// "fcn WriteRecToFile" / "write failed" / 80; "AppdLnToRef" / "memory allocation
// failure" / 120 when the keys find no memory.
#ifndef KIROLANE_OUTPUT_JSONL_WRITER_H_
#define KIROLANE_OUTPUT_JSONL_WRITER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "output/record_writer.h"

namespace kirolane {

struct Translation;

class JsonlWriter final : public RecordWriter {
 public:
  /// A double quote in a column name (only a column named by its ID can hold
  /// one) is taken as `nameQuotes` says, as the header row of the comma-delimited
  /// output takes it, though the values keep theirs.
  JsonlWriter(DosWriter& out, Quotes nameQuotes);

  void header(const IdTable& table, Quotes quotes) override;
  /// Sets t.replacedBytes when bytes not in UTF-8 were replaced.
  void reference(Translation& t) override;

 private:
  void makeKeys(const IdTable& table);

  Quotes nameQuotes_;
  // What each column's value follows ('{' or ',', its key, ':' and the value's
  // opening '"' or '['), one after the other; column i's ends at keyEnds_[i - 1],
  // and 64 bytes of padding follow the last (so that each is moved as one block).
  // kinds_[i - 1]: the column's shape ('s' string, 'l' list, 'a' per author).
  std::string keys_;
  std::vector<std::size_t> keyEnds_;
  std::string kinds_;
  bool keysReplaced_ = false;  // a column name held bytes not in UTF-8
  std::string name_;           // a name whose quotes are made apostrophes
};

}  // namespace kirolane

#endif  // KIROLANE_OUTPUT_JSONL_WRITER_H_
