// The ref array: one reference's field values, gathered line by line and handed,
// complete, to the run's writer (records/ref_sink.h; the writers are in
// src/output/).
//
// Layer: records, above config. Works on the ref array of the translation it is
// handed (records/translation.h), which keeps its slots' buffers from one
// reference to the next, so that a run makes no allocation per line once the
// values have reached their usual sizes; reads its table (the field count, the
// separators, the PubMed mode) and its split line; with a PubMed table it reads
// the continuation lines that follow a field's line from the reader the
// translation names (Translation::runs), a run at a time. Owns no state.
// Fatal: "AppdLnToRef" / "Field far too large to be part of MEDLINE" / 30,
// "AppdLnToRef" / "string/array disparity" / 50, "appdLnToRef" / "Failure to
// initialize ref array" / 60, "InitRef" or "AppdLnToRef" / memory / 120.
//
// A value is its field's texts joined by the field's separator. With a PubMed
// table a continuation line carries on
// its item: it joins with one blank when the item holds text (with none when the
// line before ended in a word broken after its hyphen, "nature-" / "themed"), a
// line of blanks adds nothing, and field values are not limited in size.
//
// An item is a tag line with its continuation lines. The items of a routed tag
// (IdTable::routes) are held until the next routed tag line or the end of the
// reference, since a qualifier stands at the end of an item's last line; then an
// item that ends with a qualifier column's " [q]" goes, without it, to that
// column, and an X item to its per-author columns. A per-author column holds one
// item per Y line, in order, separated by the column's separator; each is the X
// items after that Y line (X items before the first Y line go to the first
// author) joined by " | ", and an author without one gives an empty item. With
// Y = FAU, a reference without an FAU line has one item per AU line instead.
//
// For JSON Lines, which writes a list column's items apart, the array also notes
// where each item of each value lies as the reference is gathered (RefArray::
// pieces), so that no item is found again by its separator, which an item's text
// may hold. With a PubMed table an item's continuation lines are joined in the
// value already; with an old table a continuation line is a piece of its own that
// carries on its tag line's item (the value has the field's separator there, as
// the comma-delimited line has always had it; JSON Lines joins the two with one
// blank).
#ifndef KIROLANE_RECORDS_REF_ARRAY_H_
#define KIROLANE_RECORDS_REF_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

#include "base/output_format.h"
#include "records/split_line.h"

namespace kirolane {

class DosReader;
class RefSink;

/// One field's value: a byte string that keeps its buffer from one reference to the
/// next. The buffer always has room for kRoomPast bytes past the value, so that a
/// short value is moved as one fixed block where it is written (see readable).
class FieldValue {
 public:
  FieldValue() = default;
  FieldValue(const FieldValue& other) { *this = other.view(); }
  FieldValue& operator=(const FieldValue& other) {
    return this == &other ? *this : *this = other.view();
  }
  FieldValue(FieldValue&&) noexcept = default;
  FieldValue& operator=(FieldValue&&) noexcept = default;
  FieldValue& operator=(std::string_view text);

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {buf_ ? buf_.get() : "", len_}; }
  /// How many bytes may be read from view().data() on: the whole buffer (at least
  /// the value and a text field past it), 0 when there is none.
  std::size_t readable() const { return buf_ ? cap_ : 0; }
  void clear() { len_ = 0; }

  /// Adds bytes. Throws std::bad_alloc when memory runs out.
  // These three are small and on the hot path: inlined wherever they are used.
  [[gnu::always_inline]] void append(std::string_view bytes) {
    reserveMore(bytes.size());
    if (!bytes.empty()) std::memcpy(buf_.get() + len_, bytes.data(), bytes.size());
    len_ += bytes.size();
  }
  [[gnu::always_inline]] void push_back(char c) {
    reserveMore(1);
    buf_[len_++] = c;
  }
  /// Adds bytes of which `readable` (at least their size) may be read from
  /// bytes.data() on, such as the end of another value (see readable): a piece no
  /// longer than a line's text is moved as a few fixed blocks instead of a call.
  void appendReadable(std::string_view bytes, std::size_t readable);
  /// Makes the value n bytes longer and returns where those bytes lie, for the
  /// caller to write (see appendLineText). Throws std::bad_alloc.
  [[gnu::always_inline]] char* extend(std::size_t n) {
    reserveMore(n);
    char* const at = buf_.get() + len_;
    len_ += n;
    return at;
  }

  friend bool operator==(const FieldValue& v, std::string_view s) { return v.view() == s; }

 private:
  static constexpr std::size_t kRoomPast = 100;  // more than a line's text holds

  // Room for `extra` bytes plus kRoomPast.
  [[gnu::always_inline]] void reserveMore(std::size_t extra) {
    const std::size_t want = len_ + extra + kRoomPast;
    if (want > cap_) grow(want);
  }
  void grow(std::size_t want);

  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

std::ostream& operator<<(std::ostream& os, const FieldValue& v);

/// Adds a line's text (where the split line says it lies) to `value`, its double
/// quotes made apostrophes unless `quotes` keeps them, as every line's text is
/// taken into a value; returns whether a double quote is kept in the copy (so
/// that the writer looks for them only where there are some). Throws
/// std::bad_alloc.
bool appendLineText(FieldValue& value, std::string_view text, Quotes quotes);

/// Where a piece of a field's value lies: bytes [begin, end) of it.
struct ValuePiece {
  enum Kind : unsigned char {
    kItem,    // begins an item
    kJoin,    // carries on the item before it (an old table's continuation line)
    kAuthor,  // begins an author's entry of a per-author column (begin == end)
  };
  std::size_t begin;
  std::size_t end;
  Kind kind;
};

/// A line's text left where the reader holds it (see RefArray::spanning): `len`
/// bytes at `at` bytes past the reference's first line, after the field's
/// separator when `sep`; `next` is the field's next span (-1: none).
struct TextSpan {
  std::uint32_t at;
  std::uint32_t len;
  std::int32_t next;
  bool sep;
};

/// A field's spans, first and last (-1: none), and the length its value has:
/// the texts and the separators between them.
struct FieldSpans {
  std::int32_t head = -1;
  std::int32_t tail = -1;
  std::size_t size = 0;
};

/// One value per field index of the current reference (slot 0 stays empty), with
/// what the reference's items need: the item held for routing and, per per-author
/// column, how far the authors have come. All of it lives as long as the array and
/// keeps its buffers from one reference to the next.
struct RefArray {
  std::vector<FieldValue> values;

  FieldValue& operator[](std::size_t i) { return values[i]; }
  const FieldValue& operator[](std::size_t i) const { return values[i]; }
  std::size_t size() const { return values.size(); }

  // The state of the reference being gathered; InitRef clears it.
  struct EarlyItem {
    std::size_t begin;  // bytes [begin, end) of the value
    std::size_t end;
    int spareAuthor;  // the AU lines met before it
  };
  struct AuthorCol {
    int authors = 0;           // Y lines met
    int begun = 0;             // author items begun in the value
    bool lastHasItem = false;  // the last one begun holds an X item
    int spareAuthors = 0;      // Y = FAU: the AU lines met
    // The X items added before the first Y line, in order: regrouped by the AU
    // lines when the reference has no Y line. Keeps its buffer.
    std::vector<EarlyItem> early;
  };
  std::vector<AuthorCol> authorCols;  // one per entry of IdTable::authorFields
  FieldValue regrouped;               // a per-author value being regrouped
  int heldRoute = -1;                 // the route whose item is held, -1 for none
  FieldValue held;                    // that item's text so far
  bool quoted = false;                // a line of the reference kept a double quote
  bool hyphenBreak = false;           // PubMed table: the last line added ended in a
                                      // word broken after its hyphen
  bool itemHasText = false;           // PubMed table: the last tag line's item
                                      // (in its plain column) holds text
  // JSON Lines only (recordPieces): pieces[i], the pieces of values[i] in order.
  // Each list keeps its buffer from one reference to the next.
  bool recordPieces = false;
  std::vector<std::vector<ValuePiece>> pieces;
  // With `spanning` the reference's texts are not copied into the values: each is
  // a span of the buffer of `reader`, which holds the reference from its first
  // line (DosReader::hold), and the comma-delimited writer copies them, converted,
  // once into the output. The values stay empty; copySpansToValues fills them and ends the
  // spanning, for a reference larger than the reader holds. InitRef ends it too.
  bool spanning = false;
  const DosReader* reader = nullptr;
  std::vector<TextSpan> spans;
  std::vector<FieldSpans> fieldSpans;  // per field index, as values
  std::size_t spanBytes = 0;           // the sum of their sizes

  /// Calls take(span) with each span of field k in order. REQUIRES: k <
  /// fieldSpans.size().
  template <class Take>
  [[gnu::always_inline]] void forEachSpan(std::size_t k, Take&& take) const {
    for (std::int32_t s = fieldSpans[k].head; s >= 0;) {
      const TextSpan& sp = spans[static_cast<std::size_t>(s)];
      take(sp);
      s = sp.next;
    }
  }
};
struct IdTable;
struct Translation;

/// Empties t.ref's slots 0 to idCount and its item state. Fatal "InitRef" /
/// "Memory Allocation Error" / 120.
void InitRef(Translation& t);

/// Adds the text of t.splitLine to field idIndex of t.ref, after the field's
/// separator when the field already holds text (a PubMed table's continuation
/// line: see above); the line of a routed tag goes to its plain column and to the
/// item held. Returns 0 (the program's routines that can only succeed or end the
/// run keep an int result). With a PubMed table and t.runs set, the continuation
/// lines (six blanks, then the text) that follow the line whole in that reader's
/// buffer are read and added too, each as this adds a line, with the split line
/// and the previous ID left as the lines' own handling leaves them; the first
/// other line, and any that is odd or needs a read, is left to the reader's next
/// readLine. Fatal 30 when a value would outgrow its limit (never in a PubMed
/// table), 50 and 60 on broken internal state, 120 when memory runs out.
int AppdLnToRef(Translation& t);

/// True when t's references can be gathered as spans (RefArray::spanning): an
/// old table without routes, the comma-delimited format with its quotes made
/// apostrophes. Everything else copies each text into its value.
bool spansFit(const Translation& t);

/// Starts gathering t.ref as spans of the reference that `in` holds (DosReader::
/// hold): its first line is the one just read. REQUIRES: spansFit(t), just after
/// InitRef.
void beginSpans(Translation& t, const DosReader& in);

/// Copies the texts of t.ref's spans (where its reader holds them) into its values, as
/// AppdLnToRef would have, and ends the spanning: the rest of the reference is
/// copied line by line. Fatal 120 when memory runs out.
void copySpansToValues(Translation& t);

/// Hands t.ref to `sink` (the run's writer, records/ref_sink.h) once its last held
/// item is routed and its per-author columns have an item for every author.
/// Fatal 30 and 120 as AppdLnToRef; the sink's own ("fcn WriteRecToFile" /
/// "write failed" / 80 for a writer whose output fails).
void WriteRecToFile(Translation& t, RefSink& sink);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_REF_ARRAY_H_
