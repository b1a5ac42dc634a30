#include "records/ref_array.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "base/program_limits.h"
#include "base/quote_kernels.h"
#include "base/reports.h"
#include "base/simd.h"
#include "config/id_table.h"
#include "platform/line_reader.h"
#include "records/continuation_join.h"
#include "records/record_start.h"
#include "records/ref_sink.h"
#include "records/tag_prefix.h"
#include "records/translation.h"

namespace kirolane {

void FieldValue::grow(std::size_t want) {
  std::size_t cap = cap_ < 256 ? 256 : cap_ * 2;
  if (cap < want) cap = want;
  std::unique_ptr<char[]> grown(new char[cap]);
  if (len_ > 0) std::memcpy(grown.get(), buf_.get(), len_);
  buf_ = std::move(grown);
  cap_ = cap;
}

FieldValue& FieldValue::operator=(std::string_view text) {
  clear();
  append(text);
  return *this;
}

namespace {

// FieldValue::appendReadable, inlined where the routed lines' held item grows.
[[gnu::always_inline]] inline void appendShort(FieldValue& value, std::string_view bytes,
                                               std::size_t readable) {
#if defined(KIROLANE_SSE2)
  if (bytes.size() <= 96 && readable >= 96) {
    char* const out = value.extend(bytes.size());  // with kRoomPast bytes of room after it
    const char* const in = bytes.data();
    // Written out, so that no compiler keeps a loop here.
    auto move16 = [&](std::size_t i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    };
    move16(0);
    move16(16);
    move16(32);
    move16(48);
    move16(64);
    move16(80);
    return;
  }
#else
  (void)readable;
#endif
  value.append(bytes);
}

}  // namespace

void FieldValue::appendReadable(std::string_view bytes, std::size_t readable) {
  appendShort(*this, bytes, readable);
}

namespace {

// Copies a line's text to `out` as appendLineText takes it.
[[gnu::always_inline]] inline bool copyLineText(char* out, std::string_view text, Quotes quotes) {
  if (quotes == Quotes::kToApostrophe) {
    copyText<false>(out, text.data(), text.size());
    return false;
  }
  return copyText<true>(out, text.data(), text.size());
}

// appendLineText, inlined where a line's text is added.
[[gnu::always_inline]] inline bool addText(FieldValue& value, std::string_view text,
                                           Quotes quotes) {
  return copyLineText(value.extend(text.size()), text, quotes);
}

}  // namespace

bool appendLineText(FieldValue& value, std::string_view text, Quotes quotes) {
  return addText(value, text, quotes);
}

std::ostream& operator<<(std::ostream& os, const FieldValue& v) { return os << v.view(); }

namespace {

// Gives the array slots 0 to idCount (absent slots count as empty strings) and the
// state of every per-author column.
void ensureSlots(const IdTable& table, RefArray& r) {
  const std::size_t want = static_cast<std::size_t>(table.idCount) + 1;
  if (r.values.size() < want) r.values.resize(want);
  if (r.authorCols.size() < table.authorFields.size()) {
    r.authorCols.resize(table.authorFields.size());
  }
  if (r.recordPieces && r.pieces.size() < want) r.pieces.resize(want);
  if (r.fieldSpans.size() < want) r.fieldSpans.resize(want);
}

// Notes a piece of field k's value, bytes [begin, end) (see RefArray::pieces): a
// tag line's text begins an item; a continuation line's carries on the item before
// it, within it (`joined`: a PubMed table joined it in the value already) or as a
// piece of its own. Throws std::bad_alloc. Kept out of the line's path, which only
// tests whether pieces are noted.
[[gnu::noinline]] void notePiece(RefArray& r, std::size_t k, std::size_t begin, std::size_t end,
                                 bool continuation, bool joined) {
  std::vector<ValuePiece>& pieces = r.pieces[k];
  if (continuation && !pieces.empty() && pieces.back().kind != ValuePiece::kAuthor) {
    if (joined) {
      pieces.back().end = end;
    } else {
      pieces.push_back(ValuePiece{begin, end, ValuePiece::kJoin});
    }
    return;
  }
  pieces.push_back(ValuePiece{begin, end, ValuePiece::kItem});
}

// Old tables keep a value below the size of the DOS program's data: the value, the
// new text and a terminator (the separator not counted).
void checkRoom(const IdTable& table, const FieldValue& slot, std::size_t text) {
  if (!table.pubmed && slot.size() + text + 1 >= kFieldSizeLimit) {
    fatalError(kFieldTooBig);
  }
}

[[gnu::always_inline]] inline void appendSep(FieldValue& slot, std::string_view sep) {
  // A one-character separator (the usual blank) is stored as a character: cheaper
  // than a copy of unknown length.
  if (sep.size() == 1) {
    slot.push_back(sep[0]);
  } else {
    slot.append(sep);
  }
}

// Adds the line's text to field k, as AppdLnToRef says. Throws std::bad_alloc.
// Inlined in its two callers: it is what nearly every line does.
[[gnu::always_inline]] inline void addLine(const IdTable& table, Quotes quotes, RefArray& r,
                                           std::size_t k, const SplitLine& sl) {
  FieldValue& slot = r[k];
  const std::size_t n = sl.textLen;
  std::size_t need = slot.size() + n + 1;
  // The separator is not counted here, so a value can reach 9998 characters plus
  // the length of its separator. PubMed records carry author and affiliation lists
  // far longer than that, so a PubMed table lets a value grow as memory allows.
  checkRoom(table, slot, n);
  std::string_view sep;  // what goes before the text
  if (table.pubmed) {
    // A continuation line carries on the item of the line before it (a wrapped
    // MeSH heading stays one heading), and the field's separator goes only between
    // two tag lines.
    if (sl.id[0] == ' ') {
      const Join join = continuationJoin(n, r.itemHasText, r.hyphenBreak);
      if (join == Join::kNothing) return;  // a line of blanks adds nothing
      if (join == Join::kBlank) sep = " ";
      r.itemHasText = true;
    } else {
      if (!slot.empty()) sep = table.seps[k];
      r.itemHasText = n > 0;
    }
  } else if (!slot.empty()) {
    sep = table.seps[k];
  }
  need += sep.size();
  // The separator and the text in one step: one test for room.
  char* const at = slot.extend(sep.size() + n);
  // A one-character separator (the usual blank) is stored as a character: cheaper
  // than a copy of unknown length.
  if (sep.size() == 1) {
    at[0] = sep[0];
  } else if (!sep.empty()) {
    std::memcpy(at, sep.data(), sep.size());
  }
  const std::size_t begin = slot.size() - n;
  if (copyLineText(at + sep.size(), textOf(sl), quotes)) r.quoted = true;
  // Cannot fail while appending is right; kept as the program's own check (status 50).
  if (slot.size() + 1 != need) {
    fatalError(kDisparity);
  }
  if (r.recordPieces) notePiece(r, k, begin, slot.size(), sl.id[0] == ' ', table.pubmed);
}

// addLine for a reference gathered as spans: the same field limit and the same
// check, made from the lengths, and the text left where it was read.
[[gnu::always_inline]] inline void addSpan(const IdTable& table, RefArray& r, std::size_t k,
                                           const SplitLine& sl) {
  FieldSpans& f = r.fieldSpans[k];
  const std::size_t n = sl.textLen;
  if (f.size + n + 1 >= kFieldSizeLimit) fatalError(kFieldTooBig);
  const bool sep = f.size != 0;
  const std::size_t need = f.size + n + 1 + (sep ? table.seps[k].size() : 0);
  if (n != 0 || sep) {  // an empty text that adds no separator changes nothing
    const auto at = static_cast<std::int32_t>(r.spans.size());
    r.spans.push_back(TextSpan{static_cast<std::uint32_t>(sl.textAt - r.reader->heldStart()),
                               static_cast<std::uint32_t>(n), -1, sep});
    if (f.tail >= 0) {
      r.spans[static_cast<std::size_t>(f.tail)].next = at;
    } else {
      f.head = at;
    }
    f.tail = at;
    const std::size_t added = n + (sep ? table.seps[k].size() : 0);
    f.size += added;
    r.spanBytes += added;
  }
  // Cannot fail while adding is right; kept as the program's own check (status 50).
  if (f.size + 1 != need) fatalError(kDisparity);
}

// Adds one item to a qualifier column, after `prefix`. Throws std::bad_alloc.
void addItem(const IdTable& table, RefArray& r, int field, std::string_view prefix,
             std::string_view item) {
  FieldValue& slot = r[static_cast<std::size_t>(field)];
  checkRoom(table, slot, prefix.size() + item.size());
  if (!slot.empty()) appendSep(slot, table.seps[static_cast<std::size_t>(field)]);
  const std::size_t begin = slot.size();
  slot.append(prefix);
  slot.append(item);
  if (r.recordPieces) {
    notePiece(r, static_cast<std::size_t>(field), begin, slot.size(), false, false);
  }
}

// Makes per-author column c hold at least n author items (empty ones where no X
// item came). Throws std::bad_alloc.
inline void beginAuthors(const IdTable& table, RefArray& r, int c, int n) {
  RefArray::AuthorCol& a = r.authorCols[static_cast<std::size_t>(c)];
  const std::size_t field =
      static_cast<std::size_t>(table.authorFields[static_cast<std::size_t>(c)]);
  FieldValue& slot = r[field];
  while (a.begun < n) {
    if (a.begun > 0) {
      checkRoom(table, slot, 0);
      appendSep(slot, table.seps[field]);
    }
    ++a.begun;
    a.lastHasItem = false;
    if (r.recordPieces) {
      r.pieces[field].push_back(ValuePiece{slot.size(), slot.size(), ValuePiece::kAuthor});
    }
  }
}

// Adds an X item to per-author column c, in the item of the last Y line met (the
// first author's before any). Throws std::bad_alloc.
void addAuthorItem(const IdTable& table, RefArray& r, int c, std::string_view item) {
  RefArray::AuthorCol& a = r.authorCols[static_cast<std::size_t>(c)];
  beginAuthors(table, r, c, a.authors > 0 ? a.authors : 1);
  FieldValue& slot = r[static_cast<std::size_t>(table.authorFields[static_cast<std::size_t>(c)])];
  checkRoom(table, slot, item.size() + (a.lastHasItem ? 3 : 0));  // " | " counts as text here
  if (a.lastHasItem) slot.append(" | ");
  const std::size_t begin = slot.size();
  slot.append(item);
  a.lastHasItem = true;
  if (a.authors == 0) a.early.push_back(RefArray::EarlyItem{begin, slot.size(), a.spareAuthors});
  if (r.recordPieces) {
    const std::size_t field =
        static_cast<std::size_t>(table.authorFields[static_cast<std::size_t>(c)]);
    notePiece(r, field, begin, slot.size(), false, false);
  }
}

// The held item has ended: it goes to every qualifier column whose ending it has,
// without that ending, and to the per-author columns of its tag. Throws
// std::bad_alloc. Out of line: only routed tags come here, and inline it makes
// AppdLnToRef too large to stay inline in the line loop.
[[gnu::noinline]] void routeHeldItem(const IdTable& table, RefArray& r) {
  if (r.heldRoute < 0) return;
  const TagRoute& route = table.routes[static_cast<std::size_t>(r.heldRoute)];
  r.heldRoute = -1;
  const std::string_view item = r.held.view();
  for (const QualifiedColumn& q : route.qualified) {
    if (!item.ends_with(q.ending)) continue;
    std::string_view taken = item.substr(0, item.size() - q.ending.size());
    if (q.keep != 0 && taken.size() > q.keep) {
      std::size_t keep = q.keep;  // a character is never cut in two
      while (keep > 0 && (static_cast<unsigned char>(taken[keep]) & 0xC0) == 0x80) --keep;
      taken = taken.substr(0, keep);
    }
    addItem(table, r, q.field, q.prefix, taken);
  }
  for (const int c : route.itemOfAuthorCols) addAuthorItem(table, r, c, item);
}

// A line of the routed tag `routeIndex`. Throws std::bad_alloc. Kept out of
// AppdLnToRef, which stays small enough to be inlined where it is called.
[[gnu::noinline]] void addRoutedLine(const IdTable& table, Quotes quotes, RefArray& r,
                                     std::size_t routeIndex, const SplitLine& sl) {
  const TagRoute& route = table.routes[routeIndex];
  const bool continuation = sl.id[0] == ' ';
  if (!continuation) {
    routeHeldItem(table, r);  // a tag line ends the item before it
    for (const int c : route.authorOfAuthorCols)
      ++r.authorCols[static_cast<std::size_t>(c)].authors;
    for (const int c : route.spareAuthorOfAuthorCols)
      ++r.authorCols[static_cast<std::size_t>(c)].spareAuthors;
  }
  if (route.plainField != 0) {
    addLine(table, quotes, r, static_cast<std::size_t>(route.plainField), sl);
  }
  if (!route.holdsItems()) return;
  if (!continuation) {
    r.held.clear();
    r.heldRoute = static_cast<int>(routeIndex);
  } else if (r.heldRoute != static_cast<int>(routeIndex)) {
    return;
  } else {
    const Join join = continuationJoin(sl.textLen, !r.held.empty(), r.hyphenBreak);
    if (join == Join::kNothing) return;
    if (join == Join::kBlank) r.held.push_back(' ');
  }
  if (route.plainField != 0) {
    // The plain column's value ends with the line's text, its quotes taken already.
    const FieldValue& plain = r[static_cast<std::size_t>(route.plainField)];
    const std::size_t at = plain.size() - sl.textLen;
    r.held.appendReadable(plain.view().substr(at), plain.readable() - at);
  } else if (addText(r.held, textOf(sl), quotes)) {
    r.quoted = true;
  }
}

// Per-author column c of a reference without a Y line but with AU lines: its X
// items, all in the first author's item so far, go to one item per AU line, each
// to the AU line before it (the first before any). Throws std::bad_alloc.
void regroupBySpareAuthors(const IdTable& table, RefArray& r, int c) {
  RefArray::AuthorCol& a = r.authorCols[static_cast<std::size_t>(c)];
  const std::size_t field =
      static_cast<std::size_t>(table.authorFields[static_cast<std::size_t>(c)]);
  FieldValue& slot = r[field];
  r.regrouped = slot.view();
  slot.clear();
  if (r.recordPieces) r.pieces[field].clear();
  a.begun = 0;
  for (const RefArray::EarlyItem& e : a.early) {
    beginAuthors(table, r, c, e.spareAuthor > 0 ? e.spareAuthor : 1);
    const std::string_view item = r.regrouped.view().substr(e.begin, e.end - e.begin);
    checkRoom(table, slot, item.size() + (a.lastHasItem ? 3 : 0));
    if (a.lastHasItem) slot.append(" | ");
    const std::size_t begin = slot.size();
    slot.append(item);
    a.lastHasItem = true;
    if (r.recordPieces) notePiece(r, field, begin, slot.size(), false, false);
  }
  beginAuthors(table, r, c, a.spareAuthors);
}

// The reference is complete: its last held item is routed and every per-author
// column has an item for each author.
void closeItems(const IdTable& table, RefArray& r) {
  try {
    routeHeldItem(table, r);
    const std::size_t cols = r.authorCols.size() < table.authorFields.size()
                                 ? r.authorCols.size()
                                 : table.authorFields.size();
    for (std::size_t c = 0; c < cols; ++c) {
      const RefArray::AuthorCol& a = r.authorCols[c];
      if (a.authors == 0 && a.spareAuthors > 0) {
        regroupBySpareAuthors(table, r, static_cast<int>(c));
      } else {
        beginAuthors(table, r, static_cast<int>(c), a.authors);
      }
    }
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
}

// With a PubMed table, once a line of a field has been added: takes the
// continuation lines that follow it whole in `in`'s buffer, as AppdLnToRef says.
// Nothing for a line of no field, or a routed tag without a plain column. Fatal
// 120 when memory runs out. Kept out of AppdLnToRef, which is inlined in the main
// loop.
[[gnu::noinline]] void addContinuationRun(Translation& t, DosReader& in) {
  const IdTable& table = t.table;
  SplitLine& sl = t.splitLine;
  RefArray& r = t.ref;
  // A record-start ID of blanks would make a continuation line start a reference.
  if (sl.idIndex < 1 || sl.idIndex > table.lookupCount || table.refId.empty() ||
      table.refId[0] == ' ') {
    return;
  }
  std::size_t k = static_cast<std::size_t>(sl.idIndex);
  bool toHeld = false;  // the line goes to the item held for routing too
  if (k > static_cast<std::size_t>(table.idCount)) {
    const std::size_t route = k - static_cast<std::size_t>(table.idCount) - 1;
    const TagRoute& rt = table.routes[route];
    if (rt.plainField == 0) return;  // the held item alone: line by line
    toHeld = rt.holdsItems() && r.heldRoute == static_cast<int>(route);
    k = static_cast<std::size_t>(rt.plainField);
  }
  FieldValue& slot = r[k];
  const Quotes quotes = t.quotes;
  std::size_t taken = 0;
  try {
    // Each line as addLine and addRoutedLine add a continuation line's text, less
    // the tests that cannot fail in a PubMed table (the field limit, the check of
    // the value's length).
    taken = in.takeLinesBeginning(kBlankPrefix, t.readMax - 1, [&](std::string_view line) {
      if (!splitBlankPrefixedLine(sl, line)) return false;  // cannot fail here
      const std::size_t n = sl.textLen;
      const Join how = continuationJoin(n, r.itemHasText, r.hyphenBreak);
      if (how == Join::kNothing) return true;  // a line of blanks adds nothing
      const bool join = how == Join::kBlank;
      r.itemHasText = true;
      char* const at = slot.extend(n + (join ? 1 : 0));
      if (join) at[0] = ' ';
      if (copyLineText(at + (join ? 1 : 0), textOf(sl), quotes)) r.quoted = true;
      const std::size_t begin = slot.size() - n;
      if (r.recordPieces) notePiece(r, k, begin, slot.size(), true, true);
      if (toHeld) {
        if (continuationJoin(n, !r.held.empty(), r.hyphenBreak) == Join::kBlank) {
          r.held.push_back(' ');
        }
        appendShort(r.held, slot.view().substr(begin), slot.readable() - begin);
      }
      r.hyphenBreak = sl.hyphenBreak;
      return true;
    });
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
  // The previous ID as the lines' own record-start tests leave it (they start
  // nothing: the record-start ID is no blank one).
  if (taken > 0) rememberBlankId(t.prevId);
}

}  // namespace

void InitRef(Translation& t) {
  const IdTable& table = t.table;
  RefArray& r = t.ref;
  try {
    ensureSlots(table, r);
  } catch (const std::bad_alloc&) {
    fatalError(kInitRefNoMemory);
  }
  for (std::size_t i = 0; i <= static_cast<std::size_t>(table.idCount); ++i) r[i].clear();
  if (r.recordPieces) {
    for (std::size_t i = 0; i <= static_cast<std::size_t>(table.idCount); ++i) r.pieces[i].clear();
  }
  if (r.spanning) {
    for (std::size_t i = 0; i <= static_cast<std::size_t>(table.idCount); ++i) {
      r.fieldSpans[i] = FieldSpans{};
    }
    r.spans.clear();
    r.spanBytes = 0;
    r.spanning = false;
  }
  for (RefArray::AuthorCol& a : r.authorCols) {
    a.authors = 0;
    a.begun = 0;
    a.lastHasItem = false;
    a.spareAuthors = 0;
    a.early.clear();
  }
  r.heldRoute = -1;
  r.held.clear();
  r.itemHasText = false;
  r.hyphenBreak = false;
  r.quoted = false;
}

int AppdLnToRef(Translation& t) {
  const IdTable& table = t.table;
  RefArray& r = t.ref;
  const SplitLine& sl = t.splitLine;
  const std::size_t k = static_cast<std::size_t>(sl.idIndex);
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  if (r.size() <= count || (k > count && r.authorCols.size() < table.authorFields.size())) {
    try {
      ensureSlots(table, r);
    } catch (const std::bad_alloc&) {
      fatalError(kFieldNoMemory);
    }
  }
  if (!r[0].empty()) {
    fatalError(kRefArrayNotSetUp);
  }
  try {
    if (table.pubmed) {
      if (k <= count) {
        addLine(table, t.quotes, r, k, sl);
      } else {
        addRoutedLine(table, t.quotes, r, k - count - 1, sl);
      }
      // The next continuation line joins this one as it ends; a line of blanks adds
      // nothing and leaves the join as it was.
      if (sl.id[0] != ' ' || sl.textLen != 0) r.hyphenBreak = sl.hyphenBreak;
      if (t.runs != nullptr && t.runs->nextBegins(kBlankPrefix)) addContinuationRun(t, *t.runs);
    } else if (r.spanning) {
      addSpan(table, r, k, sl);  // a table without routes: k <= count
    } else if (k <= count) {
      addLine(table, t.quotes, r, k, sl);
    } else {
      addRoutedLine(table, t.quotes, r, k - count - 1, sl);
    }
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
  return 0;
}

bool spansFit(const Translation& t) {
  return !t.table.pubmed && t.table.routes.empty() && t.format == OutputFormat::kCsv &&
         t.quotes == Quotes::kToApostrophe && !t.ref.recordPieces;
}

void beginSpans(Translation& t, const DosReader& in) {
  t.ref.spanning = true;
  t.ref.reader = &in;
}

void copySpansToValues(Translation& t) {
  RefArray& r = t.ref;
  if (!r.spanning) return;
  const IdTable& table = t.table;
  const char* const base = r.reader->heldStart();
  try {
    for (std::size_t k = 1; k < r.fieldSpans.size() && k <= static_cast<std::size_t>(table.idCount);
         ++k) {
      FieldValue& slot = r[k];
      r.forEachSpan(k, [&](const TextSpan& sp) {
        if (sp.sep) appendSep(slot, table.seps[k]);
        addText(slot, std::string_view(base + sp.at, sp.len), t.quotes);
      });
      r.fieldSpans[k] = FieldSpans{};
    }
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
  r.spans.clear();
  r.spanBytes = 0;
  r.spanning = false;
}

void WriteRecToFile(Translation& t, RefSink& sink) {
  closeItems(t.table, t.ref);
  sink.reference(t);
}

}  // namespace kirolane
