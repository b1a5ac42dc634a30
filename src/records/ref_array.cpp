#include "records/ref_array.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "base/program_limits.h"
#include "base/reports.h"
#include "base/simd.h"
#include "config/id_table.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/continuation_join.h"
#include "records/record_formats.h"
#include "records/record_start.h"
#include "records/record_values.h"
#include "records/tag_prefix.h"
#include "records/translation.h"

#if defined(KIROLANE_SSE2)
#include <immintrin.h>
#endif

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

// 0x80 in each byte of w that is a double quote, 0 elsewhere. A byte is a quote
// when it is zero after the XOR with quotes; the zero test is exact per byte (no
// carry crosses a byte: each sum stays below 0x100).
template <typename Word>
Word swarQuoteBits(Word w) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;  // 0x0101...
  constexpr Word kLow7 = kOnes * 0x7F;
  const Word t = w ^ (kOnes * static_cast<unsigned char>('"'));
  return static_cast<Word>(~(((t & kLow7) + kLow7) | t | kLow7));
}

// Copies n bytes from in to out (overlapping groups of sizeof(Word), the last one
// ending at n), quotes made apostrophes unless kKeep; returns whether a quote was
// there. REQUIRES: sizeof(Word) <= n <= 2 * sizeof(Word).
template <typename Word, bool kKeep>
bool copyTwoWords(char* out, const char* in, std::size_t n) {
  Word a;
  Word b;
  std::memcpy(&a, in, sizeof a);
  std::memcpy(&b, in + n - sizeof b, sizeof b);
  const Word qa = swarQuoteBits(a);
  const Word qb = swarQuoteBits(b);
  if constexpr (!kKeep) {
    a ^= static_cast<Word>((qa >> 7) * static_cast<unsigned char>('"' ^ '\''));
    b ^= static_cast<Word>((qb >> 7) * static_cast<unsigned char>('"' ^ '\''));
  }
  std::memcpy(out, &a, sizeof a);
  std::memcpy(out + n - sizeof b, &b, sizeof b);
  return (qa | qb) != 0;
}

// Copies n characters, double quotes made apostrophes unless kKeep, and returns
// whether the text held a double quote (so that the record writer looks for them
// only where there are some). A text of 16 characters or more goes in groups of 16
// (with SSE2 one vector, without two words of 8), the last group overlapping the
// one before it. A shorter one goes in two overlapping words of 8 or 4 bytes, or
// byte by byte below 4. Nothing past in + n is read (`in` is the reader's buffer)
// and nothing past out + n written. Inlined where it is used: every text a value
// takes is copied here, from the line as it was read.
template <bool kKeep>
[[gnu::always_inline]] inline bool copyText(char* out, const char* in, std::size_t n) {
#if defined(KIROLANE_SSE2)
  if (n >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i toApostrophe = _mm_set1_epi8('"' ^ '\'');
    __m128i seen = _mm_setzero_si128();
    auto group = [&](std::size_t i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      const __m128i q = _mm_cmpeq_epi8(v, quote);
      seen = _mm_or_si128(seen, q);
      if constexpr (!kKeep) v = _mm_xor_si128(v, _mm_and_si128(q, toApostrophe));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    };
    for (std::size_t i = 0; i + 16 < n; i += 16) group(i);
    group(n - 16);
    return _mm_movemask_epi8(seen) != 0;
  }
#endif
  if (n > 16) {  // reached only without SSE2
    bool any = false;
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      any = copyTwoWords<std::uint64_t, kKeep>(out + i, in + i, 16) || any;
    }
    return copyTwoWords<std::uint64_t, kKeep>(out + n - 16, in + n - 16, 16) || any;
  }
  if (n >= 8) return copyTwoWords<std::uint64_t, kKeep>(out, in, n);
  if (n >= 4) return copyTwoWords<std::uint32_t, kKeep>(out, in, n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    const bool q = in[i] == '"';
    any = any || q;
    out[i] = (q && !kKeep) ? '\'' : in[i];
  }
  return any;
}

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
      for (std::int32_t s = r.fieldSpans[k].head; s >= 0;) {
        const TextSpan& sp = r.spans[static_cast<std::size_t>(s)];
        if (sp.sep) appendSep(slot, table.seps[k]);
        addText(slot, std::string_view(base + sp.at, sp.len), t.quotes);
        s = sp.next;
      }
      r.fieldSpans[k] = FieldSpans{};
    }
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
  r.spans.clear();
  r.spanBytes = 0;
  r.spanning = false;
}

namespace {

#if defined(KIROLANE_SSE2)
// Copies n bytes of a held text from `in` to `out`, its double quotes made
// apostrophes, in whole groups of 16: it reads up to 15 bytes past the text (the
// reader's buffer holds 64 past its data) and writes as far past it (room that
// what comes next overwrites).
[[gnu::always_inline]] inline void convertGroups(char* out, const char* in, std::size_t n) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i toApostrophe = _mm_set1_epi8('"' ^ '\'');
  for (std::size_t i = 0; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i q = _mm_cmpeq_epi8(v, quote);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_xor_si128(v, _mm_and_si128(q, toApostrophe)));
  }
}
#endif

// Writes n bytes of a held text at `in`, its double quotes made apostrophes.
// With SSE2 it goes in whole groups of 16, reading up to 15 bytes past the text
// (the reader's buffer holds 64 past its data) and writing as far into the room
// of the output, which what comes next overwrites.
void putConverted(DosWriter& out, const char* in, std::size_t n) {
#if defined(KIROLANE_SSE2)
  if (char* const at = out.room(n + 16)) {
    convertGroups(at, in, n);
    out.wrote(n);
    return;
  }
#endif
  if (char* const at = out.room(n)) {
    copyText<false>(at, in, n);
    out.wrote(n);
    return;
  }
  char piece[256];
  while (n > 0) {
    const std::size_t m = n < sizeof piece ? n : sizeof piece;
    copyText<false>(piece, in, m);
    out.putPlain(std::string_view(piece, m));
    in += m;
    n -= m;
  }
}

#if defined(KIROLANE_SSE2)
struct Sse2Groups {
  [[gnu::always_inline]] static void convert(char* out, const char* in, std::size_t n) {
    convertGroups(out, in, n);
  }
};

#if defined(KIROLANE_AVX2)
// convertGroups in groups of 32: up to 31 bytes read and written past the text.
struct Avx2Groups {
  __attribute__((target("avx2"))) static void convert(char* out, const char* in, std::size_t n) {
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i toApostrophe = _mm256_set1_epi8('"' ^ '\'');
    for (std::size_t i = 0; i < n; i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
      const __m256i q = _mm256_cmpeq_epi8(v, quote);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_xor_si256(v, _mm256_and_si256(q, toApostrophe)));
    }
  }
};
#endif

// Writes the comma-delimited line of t.ref's spans (held at `base`) at `at`,
// from its first double quote to its last value: its texts converted by
// Groups::convert, which writes up to 31 bytes past each. Returns its end.
template <class Groups>
inline char* fillSpanLine(char* at, const Translation& t, const char* base) {
  const IdTable& table = t.table;
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  char* p = at;
  *p++ = '"';
  for (std::size_t i = 1; i <= count; ++i) {
    const std::string& sep = table.seps[i];
    for (std::int32_t s = r.fieldSpans[i].head; s >= 0;) {
      const TextSpan& sp = r.spans[static_cast<std::size_t>(s)];
      if (sp.sep) {
        if (sep.size() == 1) {
          *p++ = sep[0];
        } else if (sep.size() == 2) {
          p[0] = sep[0];
          p[1] = sep[1];
          p += 2;
        } else {
          std::memcpy(p, sep.data(), sep.size());
          p += sep.size();
        }
      }
      Groups::convert(p, base + sp.at, sp.len);
      p += sp.len;
      s = sp.next;
    }
    std::memcpy(p, "\",\"", 3);
    p += 3;
  }
  return p - 3;  // nothing after the last value
}

#if defined(KIROLANE_AVX2)
// fillSpanLine with every call in it inlined (flatten), for AVX2.
__attribute__((target("avx2"), flatten)) char* fillSpanLineAvx2(char* at, const Translation& t,
                                                                const char* base) {
  return fillSpanLine<Avx2Groups>(at, t, base);
}
#endif

char* fillSpanLineSse2(char* at, const Translation& t, const char* base) {
  return fillSpanLine<Sse2Groups>(at, t, base);
}

using FillFn = char* (*)(char*, const Translation&, const char*);

// The widest form the processor runs, chosen once (as the reader's line marks are).
FillFn pickFillSpanLine() {
#if defined(KIROLANE_AVX2)
  if (simdWidth() == SimdWidth::kAvx2) return fillSpanLineAvx2;
#endif
  return fillSpanLineSse2;
}
#endif

// WriteRecToFile for a reference gathered as spans (csv, quotes made
// apostrophes): the same bytes as its values would give.
void writeSpans(const Translation& t, DosWriter& out) {
  const IdTable& table = t.table;
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  const bool lineFeeds = table.sepsHoldLineFeed;
  const char* const base = r.reader->heldStart();
#if defined(KIROLANE_SSE2)
  // The usual line: the whole of it fits the output's buffer, which is asked for
  // room once (and 32 bytes past it), and each text goes there in whole groups.
  if (!lineFeeds && count > 0 && r.fieldSpans.size() > count) {
    if (char* const at = out.room(r.spanBytes + 4 * count + 32)) {
      static const FillFn fill = pickFillSpanLine();
      char* const end = fill(at, t, base);
      out.wrote(static_cast<std::size_t>(end - at));
      out.put("\"\n");
      return;
    }
  }
#endif
  out.putPlain("\"");
  for (std::size_t i = (count == 0 ? 0 : 1); i <= count; ++i) {
    if (i < r.fieldSpans.size()) {
      for (std::int32_t s = r.fieldSpans[i].head; s >= 0;) {
        const TextSpan& sp = r.spans[static_cast<std::size_t>(s)];
        if (sp.sep) {
          if (lineFeeds) {
            out.put(table.seps[i]);
          } else {
            out.putPlain(table.seps[i]);
          }
        }
        putConverted(out, base + sp.at, sp.len);
        s = sp.next;
      }
    }
    if (i < count) out.putPlain("\",\"");
  }
  out.put("\"\n");
}

// Writes a value with each double quote doubled (the CSV escape).
void putQuotesDoubled(DosWriter& out, std::string_view v) {
  for (std::size_t q; (q = v.find('"')) != std::string_view::npos; v.remove_prefix(q + 1)) {
    out.put(v.substr(0, q + 1));
    out.putPlain("\"");
  }
  out.put(v);
}

}  // namespace

std::size_t countRecordEnds(std::string_view bytes, OutputFormat format, bool* quoted) {
  std::size_t ends = 0;
  if (format == OutputFormat::kRis) {
    // A record ends with a blank line: a line feed after nothing but a CR.
    bool blank = *quoted;
    for (const char c : bytes) {
      if (c == '\n') {
        ends += blank ? 1 : 0;
        blank = true;
      } else if (c != '\r') {
        blank = false;
      }
    }
    *quoted = blank;
    return ends;
  }
  if (format != OutputFormat::kCsv) {
    for (const char c : bytes) ends += c == '\n' ? 1 : 0;
    return ends;
  }
  bool in = *quoted;
  for (const char c : bytes) {
    if (c == '"') {
      in = !in;  // a doubled quote goes out and back in
    } else if (c == '\n' && !in) {
      ++ends;
    }
  }
  *quoted = in;
  return ends;
}

void WriteHeaderToFile(const IdTable& table, Quotes quotes, OutputFormat format, DosWriter& out) {
  if (format == OutputFormat::kJsonl || format == OutputFormat::kRis) return;
  if (format == OutputFormat::kTsv) {
    writeTsvHeader(table, quotes, out);
    if (out.error()) fatalError(kRecordWriteFailed);
    return;
  }
  const int count = table.idCount;
  out.putPlain("\"");
  for (int i = 1; i <= count; ++i) {
    const std::string_view name = columnName(table, i);
    if (quotes == Quotes::kKeep) {
      putQuotesDoubled(out, name);
    } else {
      for (const char c : name) out.put(c == '"' ? '\'' : c);
    }
    if (i < count) out.putPlain("\",\"");
  }
  out.put("\"\n");
  if (out.error()) fatalError(kRecordWriteFailed);
}

void WriteRecToFile(Translation& t, DosWriter& out) {
  const IdTable& table = t.table;
  RefArray& r = t.ref;
  const bool keepQuotes = t.quotes == Quotes::kKeep;
  closeItems(table, r);
  if (t.taker != nullptr) {
    t.taker->take(t);
    return;
  }
  if (t.format != OutputFormat::kCsv) {
    if (t.format == OutputFormat::kTsv) {
      writeTsvLine(t, out);
    } else if (t.format == OutputFormat::kRis) {
      writeRisRecord(t, out);
    } else {
      writeJsonLine(t, out);
    }
    if (out.error()) fatalError(kRecordWriteFailed);
    return;
  }
  if (r.spanning) {
    writeSpans(t, out);
    if (out.error()) fatalError(kRecordWriteFailed);
    return;
  }
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  // A value holds a line feed only where one of its field's separators put it.
  const bool lineFeeds = table.sepsHoldLineFeed;
  // With no fields the line is the (empty) slot 0 alone.
  out.putPlain("\"");
  for (std::size_t i = (count == 0 ? 0 : 1); i <= count; ++i) {
    if (i < r.size()) {
      const std::string_view v = r[i].view();
      if (keepQuotes && r.quoted && v.find('"') != std::string_view::npos) {
        putQuotesDoubled(out, v);  // the few values that hold a quote
      } else if (lineFeeds) {
        out.put(v);
      } else {
        // A PubMed record has many short values (volume, pages, language): moved
        // in one fixed block each, with the bytes of the buffer after them.
        out.putPlainReadable(v, r[i].readable());
      }
    }
    if (i < count) out.putPlain("\",\"");
  }
  out.put("\"\n");
  if (out.error()) fatalError(kRecordWriteFailed);
}

}  // namespace kirolane
