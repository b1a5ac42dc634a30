#include "records/record_formats.h"

#include <cstdint>
#include <new>
#include <span>

#include "base/reports.h"
#include "base/simd.h"
#include "config/id_table.h"
#include "platform/text_writer.h"
#include "records/continuation_join.h"
#include "records/ref_array.h"
#include "records/text_escapes.h"
#include "records/translation.h"

#if defined(KIROLANE_SSE2)
#include <emmintrin.h>
#endif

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
    const auto* p = reinterpret_cast<const __m128i*>(text.data());
    const __m128i below = _mm_set1_epi8(0x20);  // as signed bytes, 0x80 on too
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    auto hits = [&](__m128i v) {
      return static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmplt_epi8(v, below),
                       _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)))));
    };
    const std::uint64_t mask =
        hits(_mm_loadu_si128(p)) | (std::uint64_t{hits(_mm_loadu_si128(p + 1))} << 16);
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

// Makes t.jsonKeys, t.jsonKeyEnds and t.jsonKinds of t's table. Fatal "AppdLnToRef"
// / "memory allocation failure" / 120 when memory runs out.
void makeJsonKeys(Translation& t) {
  const IdTable& table = t.table;
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  try {
    t.jsonKeys.clear();
    t.jsonKeyEnds.clear();
    t.jsonKinds.clear();
    DosWriter keys(&t.jsonKeys);
    for (std::size_t i = 1; i <= count; ++i) {
      char kind = i < table.lists.size() && table.lists[i] ? 'l' : 's';
      for (const int f : table.authorFields) kind = static_cast<std::size_t>(f) == i ? 'a' : kind;
      keys.putBytes(i == 1 ? "{\"" : ",\"");
      std::string_view name = columnName(table, static_cast<int>(i));
      std::size_t q = 0;
      while (t.nameQuotes == Quotes::kToApostrophe &&
             (q = name.find('"')) != std::string_view::npos) {
        t.jsonKeysReplaced = putJsonText(keys, name.substr(0, q), q) || t.jsonKeysReplaced;
        keys.putBytes("'");
        name.remove_prefix(q + 1);
      }
      t.jsonKeysReplaced = putJsonText(keys, name, name.size()) || t.jsonKeysReplaced;
      keys.putBytes(kind == 's' ? "\":\"" : "\":[");
      t.jsonKeyEnds.push_back(keys.offset());
      t.jsonKinds.push_back(kind);
    }
    static constexpr char kPadding[64] = {};  // each key is moved as one block
    keys.putBytes(std::string_view(kPadding, sizeof kPadding));
    keys.close();
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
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
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(t.table.idCount);
  if (count == 0) {
    out.putBytes("{}\n");
    return;
  }
  if (t.jsonKeyEnds.size() != count) makeJsonKeys(t);  // the first reference
  const std::string_view keys = t.jsonKeys;
  bool replaced = t.jsonKeysReplaced;
  std::size_t keyAt = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    const std::size_t keyEnd = t.jsonKeyEnds[i - 1];
    out.putPlainReadable(keys.substr(keyAt, keyEnd - keyAt), keys.size() - keyAt);
    keyAt = keyEnd;
    const char kind = t.jsonKinds[i - 1];
    if (i >= r.size()) {  // a slot never set up holds nothing
      out.putBytes(kind == 's' ? "\"" : "]");
      continue;
    }
    const FieldValue& value = r[i];
    std::span<const ValuePiece> pieces;
    if (i < r.pieces.size()) pieces = r.pieces[i];
    if (kind == 'a') {
      replaced = putJsonAuthors(out, value, pieces) || replaced;
    } else if (kind == 'l') {
      replaced = putJsonList(out, value, pieces) || replaced;
    } else {
      replaced = putJson(out, value.view(), value.readable()) || replaced;
      out.putBytes("\"");
    }
  }
  out.putBytes("}\n");
  if (replaced) t.replacedBytes = true;
}

}  // namespace kirolane
