// Where a translation puts its references. A RecordSink is handed each reference
// as values: its columns in table order, each its text or its items. A TextSink
// writes the references as lines of text: comma-delimited (the program's own
// form), tab-separated or JSON Lines, as the command line's --format does.
#ifndef KIROLANE_SINK_H_
#define KIROLANE_SINK_H_

#include <memory>
#include <string>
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
