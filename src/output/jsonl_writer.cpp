#include "output/jsonl_writer.h"

#include <cstdint>
#include <new>
#include <span>

#include "base/quote_kernels.h"
#include "base/reports.h"
#include "base/simd.h"
#include "config/id_table.h"
#include "output/json_bytes.h"
#include "output/text_escapes.h"
#include "platform/text_writer.h"
#include "records/continuation_join.h"
#include "records/ref_array.h"
#include "records/translation.h"

namespace kirolane {

namespace {

// putJsonText, with the usual case done here: a text of at most 32 bytes that
// needs no escape (a name, an ID, a MeSH term), in a buffer that can be read 64
// bytes on, is looked at in two vectors and moved in one block. Most of the
// values and items of a record are such texts, and a call for each would cost
// more than the look.
[[gnu::always_inline]] inline bool putJson(DosWriter& out, std::string_view text,
                                           std::size_t readable) {
#if defined(KIROLANE_SSE2)
  if (text.size() <= 32 && readable >= 64) {
    const std::uint64_t mask =
        jsonSpecialBits16(text.data()) | (std::uint64_t{jsonSpecialBits16(text.data() + 16)} << 16);
    if ((mask & ((std::uint64_t{1} << text.size()) - 1)) == 0) {
      out.putPlainReadable(text, readable);
      return false;
    }
  }
#endif
  return putJsonText(out, text, readable);
}

// Writes the items of a list column (the pieces of `value`) and the array's end:
// what follows its opening '['.
bool putJsonList(DosWriter& out, const FieldValue& value, std::span<const ValuePiece> pieces) {
  bool replaced = false;
  bool open = false;     // an item's string is open
  bool hasText = false;  // the open item holds text
  for (const ValuePiece& p : pieces) {
    if (p.kind == ValuePiece::kAuthor) continue;  // not in a plain list
    const std::string_view text = value.view().substr(p.begin, p.end - p.begin);
    if (p.kind == ValuePiece::kItem || !open) {
      if (open) {
        out.putBytes("\",\"");  // each form of a known length: a few moves
      } else {
        out.putBytes("\"");
      }
      open = true;
      hasText = false;
    } else if (continuationJoin(text.size(), hasText, false) == Join::kBlank) {
      out.putBytes(" ");  // an old table's continuation line carries on its item
    }
    replaced = putJson(out, text, value.readable() - p.begin) || replaced;
    hasText = hasText || !text.empty();
  }
  if (open) {
    out.putBytes("\"]");
  } else {
    out.putBytes("]");
  }
  return replaced;
}

// Writes a per-author column, one array of X items per author, and the array's
// end: what follows its opening '['.
bool putJsonAuthors(DosWriter& out, const FieldValue& value, std::span<const ValuePiece> pieces) {
  bool replaced = false;
  bool author = false;  // an author's array is open
  bool first = true;    // no item in it yet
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
    if (first) {
      out.putBytes("\"");
    } else {
      out.putBytes(",\"");
    }
    first = false;
    replaced =
        putJson(out, value.view().substr(p.begin, p.end - p.begin), value.readable() - p.begin) ||
        replaced;
    out.putBytes("\"");
  }
  out.putBytes(author ? "]]" : "]");
  return replaced;
}

}  // namespace

JsonlWriter::JsonlWriter(DosWriter& out, Quotes nameQuotes)
    : RecordWriter(out), nameQuotes_(nameQuotes) {}

void JsonlWriter::header(const IdTable& table, Quotes quotes) {
  static_cast<void>(table);  // JSON Lines has no header row: each line has the keys
  static_cast<void>(quotes);
}

// Makes keys_, keyEnds_ and kinds_ of `table`. Fatal "AppdLnToRef" / "memory
// allocation failure" / 120 when memory runs out.
void JsonlWriter::makeKeys(const IdTable& table) {
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  try {
    keys_.clear();
    keyEnds_.clear();
    kinds_.clear();
    DosWriter keys(&keys_);
    for (std::size_t i = 1; i <= count; ++i) {
      char kind = i < table.lists.size() && table.lists[i] ? 'l' : 's';
      for (const int f : table.authorFields) kind = static_cast<std::size_t>(f) == i ? 'a' : kind;
      keys.putBytes(i == 1 ? "{\"" : ",\"");
      std::string_view name = columnName(table, static_cast<int>(i));
      if (nameQuotes_ == Quotes::kToApostrophe && name.find('"') != std::string_view::npos) {
        name_.resize(name.size());
        copyText<false>(name_.data(), name.data(), name.size());
        name = name_;
      }
      keysReplaced_ = putJsonText(keys, name, name.size()) || keysReplaced_;
      keys.putBytes(kind == 's' ? "\":\"" : "\":[");
      keyEnds_.push_back(keys.offset());
      kinds_.push_back(kind);
    }
    static constexpr char kPadding[64] = {};  // each key is moved as one block
    keys.putBytes(std::string_view(kPadding, sizeof kPadding));
    keys.close();
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
}

void JsonlWriter::reference(Translation& t) {
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(t.table.idCount);
  if (count == 0) {
    out_.putBytes("{}\n");
    checkWritten();
    return;
  }
  if (keyEnds_.size() != count) makeKeys(t.table);  // the first reference
  const std::string_view keys = keys_;
  bool replaced = keysReplaced_;
  std::size_t keyAt = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t keyEnd = keyEnds_[i - 1];
    out_.putPlainReadable(keys.substr(keyAt, keyEnd - keyAt), keys.size() - keyAt);
    keyAt = keyEnd;
    const char kind = kinds_[i - 1];
    if (i >= r.size()) {  // a slot never set up holds nothing
      out_.putBytes(kind == 's' ? "\"" : "]");
      continue;
    }
    const FieldValue& value = r[i];
    std::span<const ValuePiece> pieces;
    if (i < r.pieces.size()) pieces = r.pieces[i];
    if (kind == 'a') {
      replaced = putJsonAuthors(out_, value, pieces) || replaced;
    } else if (kind == 'l') {
      replaced = putJsonList(out_, value, pieces) || replaced;
    } else {
      replaced = putJson(out_, value.view(), value.readable()) || replaced;
      out_.putBytes("\"");
    }
  }
  out_.putBytes("}\n");
  if (replaced) t.replacedBytes = true;
  checkWritten();
}

}  // namespace kirolane
