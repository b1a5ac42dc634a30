/*
 * Writes one tab-separated row per call, the header from the table's column names or a record from
 * the translation's ref array. Both walk ids 1 to idCount, so fields line up with their names, and
 * call checkWritten after the line feed.
 */
#include "output/tsv_writer.h"

#include <string_view>

#include "base/quote_kernels.h"
#include "config/id_table.h"
#include "output/text_escapes.h"
#include "platform/text_writer.h"
#include "records/ref_array.h"
#include "records/translation.h"

namespace kirolane {

void TsvWriter::header(const IdTable& table, Quotes quotes) {
  const int count = table.idCount;
  for (int i = 1; i <= count; ++i) {
    std::string_view name = columnName(table, i);
    if (i > 1) out_.putBytes("\t");
    if (quotes == Quotes::kKeep) {
      putTsvText(out_, name, name.size());
      continue;
    }
    // Its double quotes made apostrophes, a piece at a time (the escapes go by
    // single bytes).
    forEachConvertedPiece(name,
                          [&](std::string_view piece) { putTsvText(out_, piece, piece.size()); });
  }
  out_.putBytes("\n");
  checkWritten();
}

void TsvWriter::reference(Translation& t) {
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(t.table.idCount);
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out_.putBytes("\t");
    // An id past the array's end still gets its tab, so the row keeps idCount fields: with idCount
    // 5 and size 4, fields 4 and 5 are empty.
    if (i < r.size()) putTsvText(out_, r[i].view(), r[i].readable());
  }
  out_.putBytes("\n");
  checkWritten();
}

}  // namespace kirolane
