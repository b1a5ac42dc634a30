#include "records/record_formats.h"

#include <span>

#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/ref_array.h"
#include "records/text_escapes.h"
#include "records/translation.h"

namespace kirolane {

namespace {

// True when column i of `table` is a per-author one.
bool isAuthorColumn(const IdTable& table, std::size_t i) {
  for (const int f : table.authorFields) {
    if (static_cast<std::size_t>(f) == i) return true;
  }
  return false;
}

// Writes a JSON string of `text`. Returns true when bytes were replaced.
// `readable` as for putJsonText.
bool putJsonString(DosWriter& out, std::string_view text, std::size_t readable) {
  out.putBytes("\"");
  const bool replaced = putJsonText(out, text, readable);
  out.putBytes("\"");
  return replaced;
}

// Writes a list column's items (the pieces of `value`) as a JSON array of strings.
bool putJsonList(DosWriter& out, const FieldValue& value, std::span<const ValuePiece> pieces) {
  bool replaced = false;
  bool open = false;     // an item's string is open
  bool hasText = false;  // the open item holds text
  out.putBytes("[");
  for (const ValuePiece& p : pieces) {
    if (p.kind == ValuePiece::kAuthor) continue;  // not in a plain list
    const std::string_view text = value.view().substr(p.begin, p.end - p.begin);
    if (p.kind == ValuePiece::kItem || !open) {
      out.putBytes(open ? "\",\"" : "\"");
      open = true;
      hasText = false;
    } else if (!text.empty() && hasText) {
      out.putBytes(" ");  // an old table's continuation line carries on its item
    }
    replaced = putJsonText(out, text, value.readable() - p.begin) || replaced;
    hasText = hasText || !text.empty();
  }
  out.putBytes(open ? "\"]" : "]");
  return replaced;
}

// Writes a per-author column: one array of X items per author.
bool putJsonAuthors(DosWriter& out, const FieldValue& value, std::span<const ValuePiece> pieces) {
  bool replaced = false;
  bool author = false;  // an author's array is open
  bool first = true;    // no item in it yet
  out.putBytes("[");
  for (const ValuePiece& p : pieces) {
    if (p.kind == ValuePiece::kAuthor) {
      out.putBytes(author ? "],[" : "[");
      author = true;
      first = true;
      continue;
    }
    if (!author) {  // the ref array begins every author first; kept safe anyway
      out.putBytes("[");
      author = true;
    }
    out.putBytes(first ? "\"" : ",\"");
    first = false;
    replaced = putJsonText(out, value.view().substr(p.begin, p.end - p.begin),
                           value.readable() - p.begin) ||
               replaced;
    out.putBytes("\"");
  }
  out.putBytes(author ? "]]" : "]");
  return replaced;
}

}  // namespace

void writeTsvHeader(const IdTable& table, Quotes quotes, DosWriter& out) {
  const int count = table.idCount;
  for (int i = 1; i <= count; ++i) {
    std::string_view name = columnName(table, i);
    if (i > 1) out.putBytes("\t");
    // Only a column named by its ID can hold a double quote (see WriteHeaderToFile).
    std::size_t q = 0;
    while (quotes == Quotes::kToApostrophe && (q = name.find('"')) != std::string_view::npos) {
      putTsvText(out, name.substr(0, q), q);
      out.putBytes("'");
      name.remove_prefix(q + 1);
    }
    putTsvText(out, name, name.size());
  }
  out.putBytes("\n");
}

void writeTsvLine(const Translation& t, DosWriter& out) {
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(t.table.idCount);
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out.putBytes("\t");
    if (i < r.size()) putTsvText(out, r[i].view(), r[i].readable());
  }
  out.putBytes("\n");
}

void writeJsonLine(Translation& t, DosWriter& out) {
  const IdTable& table = t.table;
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  bool replaced = false;
  out.putBytes("{");
  for (std::size_t i = 1; i <= count; ++i) {
    if (i > 1) out.putBytes(",");
    const std::string_view name = columnName(table, static_cast<int>(i));
    replaced = putJsonString(out, name, name.size()) || replaced;
    out.putBytes(":");
    const bool list = i < table.lists.size() && table.lists[i];
    if (i >= r.size()) {  // a slot never set up holds nothing
      out.putBytes(list ? "[]" : "\"\"");
      continue;
    }
    const FieldValue& value = r[i];
    std::span<const ValuePiece> pieces;
    if (i < r.pieces.size()) pieces = r.pieces[i];
    if (isAuthorColumn(table, i)) {
      replaced = putJsonAuthors(out, value, pieces) || replaced;
    } else if (list) {
      replaced = putJsonList(out, value, pieces) || replaced;
    } else {
      replaced = putJsonString(out, value.view(), value.readable()) || replaced;
    }
  }
  out.putBytes("}\n");
  if (replaced) t.replacedBytes = true;
}

}  // namespace kirolane
