// Where a translation puts its references. A RecordSink is handed each reference
// as values: its columns in table order, each its text or its items. A BatchSink
// is handed them a batch at a time, every text of a batch in one buffer. A TextSink
// writes the references as lines of text: comma-delimited (the program's own
// form), tab-separated or JSON Lines, as the command line's --format does.
#ifndef KIROLANE_SINK_H_
#define KIROLANE_SINK_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kirolane/table.h"

namespace kirolane {

/// One column's value in a reference. Only the member of its kind is filled; a
/// text is as JSON Lines writes it (a double quote stays one; bytes are UTF-8 as
/// read after the input's conversion, and any that are not are left as they are).
struct Value {
  ColumnKind kind = ColumnKind::kText;
  std::string text;                               // kText
  std::vector<std::string> items;                 // kList: the items, in order
  std::vector<std::vector<std::string>> authors;  // kPerAuthor: per author, the items

  bool operator==(const Value&) const = default;
};

struct Reference {
  std::vector<Value> columns;  // one per column of the table, in its order

  bool operator==(const Reference&) const = default;
};

/// Takes the references of a translation as values.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  /// Called once, before the first reference, with the table's columns.
  virtual void begin(const std::vector<Column>& columns) { (void)columns; }
  /// Called for each reference written (--unique leaves some out). `ref` is valid
  /// only during the call. An exception thrown here ends the translation and is
  /// passed on to its caller.
  virtual void reference(const Reference& ref) = 0;
};

/// A RecordSink that keeps every reference.
class RecordCollector final : public RecordSink {
 public:
  void begin(const std::vector<Column>& c) override { columns = c; }
  void reference(const Reference& ref) override { references.push_back(ref); }

  std::vector<Column> columns;
  std::vector<Reference> references;
};

/// References held in one buffer: the texts of their values one after another in
/// `bytes` (each as Value holds it), and in `marks`, reference after reference and
/// column after column in table order:
///   a kText column: its text's end;
///   a kList column: its number of items n, then the n items' ends;
///   a kPerAuthor column: its number of authors a, then per author its number of
///     items m and the m items' ends.
/// An end is the offset in `bytes` just past a text; each text begins where the
/// one before it ended, the first at 0. A BatchReader walks the marks in order.
struct ReferenceBatch {
  std::string bytes;
  std::vector<std::size_t> marks;
  std::size_t size = 0;  // references

  /// Empties the batch; its storage stays for the next references.
  void clear() {
    bytes.clear();
    marks.clear();
    size = 0;
  }
};

/// Reads a batch's marks in their order. Past the last mark text() gives "" and
/// count() 0, so that a walk that does not follow the columns reads no further.
class BatchReader {
 public:
  explicit BatchReader(const ReferenceBatch& batch) : batch_(&batch) {}

  /// The next text.
  std::string_view text() {
    if (at_ >= batch_->marks.size()) return {};
    const std::size_t end = batch_->marks[at_++];
    if (end < begin_ || end > batch_->bytes.size()) return {};
    const std::string_view s(batch_->bytes.data() + begin_, end - begin_);
    begin_ = end;
    return s;
  }
  /// The next number: of a list's items, of authors, or of an author's items.
  std::size_t count() { return at_ < batch_->marks.size() ? batch_->marks[at_++] : 0; }
  /// Whether every mark was read.
  bool done() const { return at_ >= batch_->marks.size(); }

 private:
  const ReferenceBatch* batch_;
  std::size_t at_ = 0;     // the next mark
  std::size_t begin_ = 0;  // where the next text begins
};

/// Takes the references of a translation a batch at a time: no string of its own
/// for each value, one buffer for a batch's texts.
class BatchSink {
 public:
  /// A batch is handed over once it holds `references` references (at least 1)
  /// or `bytes` bytes of texts, whichever comes first; a reference larger than
  /// `bytes` is a batch alone.
  explicit BatchSink(std::size_t references = 1000, std::size_t bytes = std::size_t{8} << 20)
      : references_(references == 0 ? 1 : references), bytes_(bytes) {}
  virtual ~BatchSink() = default;

  /// Called once, before the first batch, with the table's columns.
  virtual void begin(const std::vector<Column>& columns) { (void)columns; }
  /// Called with each full batch, and at the end of the translation with the
  /// references left (after a fatal error too: those before it), if any. The
  /// sink may take the batch's contents (swap them with its own); the batch is
  /// emptied after the call and filled again. An exception thrown here ends the
  /// translation and is passed on to its caller.
  virtual void batch(ReferenceBatch& batch) = 0;

  std::size_t batchReferences() const { return references_; }
  std::size_t batchBytes() const { return bytes_; }

 private:
  std::size_t references_;
  std::size_t bytes_;
};

/// The shape of a TextSink's lines.
enum class TextFormat {
  kCsv,    // each value in double quotes, separated by commas, CR LF line ends
  kTsv,    // the values separated by tabs, their tabs and line ends escaped, LF
  kJsonl,  // one JSON object per reference, keyed by the column names, LF
};

/// Writes references as lines of text into a string or a descriptor. Several
/// translations may write into one sink in turn, one after the other.
class TextSink {
 public:
  /// Appends to `*out`, which must outlive the sink. With `bom` a csv or tsv
  /// output begins with a UTF-8 byte-order mark.
  explicit TextSink(std::string* out, TextFormat format = TextFormat::kCsv, bool bom = false);
  /// Writes to the descriptor `fd`, which stays open, through a buffer of its own.
  TextSink(int fd, TextFormat format = TextFormat::kCsv, bool bom = false);
  /// Flushes what is buffered (flush() says whether that worked).
  ~TextSink();
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;

  /// Writes out what is buffered; false when a write of the sink has failed.
  bool flush();
  TextFormat format() const { return format_; }

 private:
  friend struct LibraryAccess;  // the translation writes through the writer
  struct Writer;
  std::unique_ptr<Writer> writer_;
  TextFormat format_;
  bool bom_;
};

}  // namespace kirolane

#endif  // KIROLANE_SINK_H_
