// The public API (include/kirolane/): its values made from the library's own
// types, and its translations run through run/translator.h's translateReader().
#include "kirolane/kirolane.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <new>
#include <utility>

#include "base/fatal.h"
#include "base/output_format.h"
#include "base/program_limits.h"
#include "base/reports.h"
#include "config/id_table.h"
#include "platform/char_set.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/id_set.h"
#include "records/input_kind.h"
#include "records/pubmed_xml.h"
#include "records/record_values.h"
#include "records/ref_sink.h"
#include "records/translation.h"
#include "run/notice.h"
#include "run/table_choice.h"
#include "run/translator.h"

namespace kirolane {

// run() turns the public encoding into the internal one with a plain cast, so the two enums must
// number their values alike. If either is reordered, the build stops here instead of an input
// being read in the wrong encoding.
static_assert(static_cast<int>(InputEncoding::kUtf8) == static_cast<int>(Encoding::kUtf8) &&
              static_cast<int>(InputEncoding::kLatin1) == static_cast<int>(Encoding::kLatin1) &&
              static_cast<int>(InputEncoding::kCp1252) == static_cast<int>(Encoding::kCp1252) &&
              static_cast<int>(InputEncoding::kCp437) == static_cast<int>(Encoding::kCp437) &&
              static_cast<int>(InputEncoding::kCp850) == static_cast<int>(Encoding::kCp850));
// translateText() casts the sink's format in the same way.
static_assert(static_cast<int>(TextFormat::kCsv) == static_cast<int>(OutputFormat::kCsv) &&
              static_cast<int>(TextFormat::kTsv) == static_cast<int>(OutputFormat::kTsv) &&
              static_cast<int>(TextFormat::kJsonl) == static_cast<int>(OutputFormat::kJsonl));

// One DosWriter serves the sink for its whole life, so its offset carries on from one translation
// to the next; translateText() relies on that for the byte-order mark.
struct TextSink::Writer {
  explicit Writer(std::string* out) : out(out) {}
  explicit Writer(int fd) : out(fd, kOutputBlock, false, false) {}
  DosWriter out;
};

// The library's side of the public values.
struct LibraryAccess {
  // The table becomes constant and shared before the constructor derives the public columns from
  // it, so the two cannot drift apart afterwards.
  static Table makeTable(IdTable table) {
    return Table(std::make_shared<const IdTable>(std::move(table)));
  }
  static const IdTable& idTable(const Table& t) { return *t.table_; }
  static DosWriter& writer(TextSink& s) { return s.writer_->out; }
  static bool bom(const TextSink& s) { return s.bom_; }
};

namespace {

// Copies the texts into strings, because a FatalError holds bare pointers that may not outlast the
// call that failed. A file named by the error wins over `input`, and null texts are passed over.
Failure failureOf(const FatalError& e, const std::string& input) {
  Failure f;
  if (e.where != nullptr) f.where = e.where;
  if (e.what != nullptr) f.what = e.what;
  f.status = e.status;
  f.input = e.file != nullptr ? std::string(e.file) : input;
  return f;
}

// Makes a table by `make`, a fatal error thrown as Error.
template <typename Make>
Table tableBy(Make&& make, const std::string& input) {
  // makeTable() stands inside the try as well, so running out of memory while the columns are
  // built is reported like a failure of `make` itself.
  try {
    return LibraryAccess::makeTable(make());
  } catch (const FatalError& e) {
    throw Error(failureOf(e, input));
  } catch (const std::bad_alloc&) {
    throw Error(failureOf(kCfgNoMemory, input));
  }
}

// A source of the caller's read function, as the reader reads one.
class CallbackSource final : public DosReader::Source {
 public:
  // Only a reference to the caller's function is kept, so the public Source has to outlive this
  // object.
  explicit CallbackSource(const kirolane::Source::ReadFn& read) : read_(read) {}
  // An unset function is not called: it gives 0 bytes.
  long read(char* dst, std::size_t n) override { return read_ ? read_(dst, n) : 0; }

 private:
  const kirolane::Source::ReadFn& read_;
};

// The reader of one translation's source, its bytes converted from `encoding`
// and a byte-order mark at its start passed over, as the run opens an input.
// Fatal "pname" / "cannot open read file" / 10 for a path that cannot be opened
// or is a folder.
class Input {
 public:
  Input(const kirolane::Source& source, Encoding encoding, kirolane::InputKind kind)
      : callback_(source.reader()) {
    switch (source.kind()) {
      case kirolane::Source::Kind::kPath: {
        const int fd = ::open(source.name().c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // The order of the tests matters: fstat() needs an open descriptor, and `st` is looked at
        // only once it is filled. Opening a folder for reading succeeds on POSIX systems, so the
        // S_ISDIR test is what refuses it.
        if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
          // No reader has the descriptor yet, so it is closed here before fatalError() leaves the
          // constructor.
          if (fd >= 0) ::close(fd);
          FatalError report = kCannotOpenRead;
          report.file = source.name().c_str();
          fatalError(report);
        }
        reader_ = std::make_unique<DosReader>(fd, true);
        break;
      }
      case kirolane::Source::Kind::kDescriptor:
        reader_ = std::make_unique<DosReader>(source.fd(), false);
        break;
      case kirolane::Source::Kind::kBytes:
        reader_ = std::make_unique<DosReader>(source.data());
        break;
      case kirolane::Source::Kind::kCallback:
        reader_ = std::make_unique<DosReader>(callback_);
        break;
    }
    // The steps follow the way of the bytes: inflated first, then converted, then the mark passed
    // over. They come before dataKindOf(), which has to judge the text and not its packed form.
    reader_->inflateGzip();
    reader_->decodeFrom(encoding);
    reader_->skipByteOrderMark();
    // PubMed XML is read as its tagged text.
    const bool xml =
        kind == kirolane::InputKind::kPubmedXml ||
        (kind == kirolane::InputKind::kAuto && dataKindOf(*reader_) == DataKind::kPubmedXml);
    if (xml) {
      // For XML the readers form a chain: `tagged_` reads from `xml_`, which reads from `reader_`.
      // The first reader must stay alive although reader() no longer gives it out.
      xml_ = std::make_unique<PubmedXmlSource>(*reader_);
      tagged_ = std::make_unique<DosReader>(*xml_);
    }
  }
  DosReader& reader() { return tagged_ ? *tagged_ : *reader_; }

 private:
  // The order of these members is the order of the chain. They are destroyed from the last to the
  // first, so no reader outlives the source it refers to.
  CallbackSource callback_;
  std::unique_ptr<DosReader> reader_;
  std::unique_ptr<PubmedXmlSource> xml_;
  std::unique_ptr<DosReader> tagged_;
};

// Hands each reference of a translation to a RecordSink as values.
class ValuesTaker final : public RefSink {
 public:
  // The column kinds are set once, and reference() then fills in only the member of each Value
  // that its kind calls for.
  ValuesTaker(const Table& table, RecordSink& sink) : sink_(sink) {
    const std::vector<Column>& columns = table.columns();
    ref_.columns.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) ref_.columns[i].kind = columns[i].kind;
  }

  // One Reference is filled again for each reference of the translation. A sink that wants to keep
  // values past its call has to copy them.
  void reference(Translation& t) override {
    for (std::size_t i = 0; i < ref_.columns.size(); ++i) {
      Value& v = ref_.columns[i];
      // Column numbers start at 1, the vector at 0: ref_.columns[0] holds column 1.
      const std::size_t column = i + 1;
      switch (v.kind) {
        case ColumnKind::kText:
          v.text = columnText(t, column);
          break;
        case ColumnKind::kList:
          columnItems(t, column, v.items);
          break;
        case ColumnKind::kPerAuthor:
          columnAuthors(t, column, v.authors);
          break;
      }
    }
    sink_.reference(ref_);
  }

 private:
  RecordSink& sink_;
  Reference ref_;
};

// Hands the references of a translation to a BatchSink, a batch at a time.
class BatchTaker final : public RefSink {
 public:
  // Copies the kinds and keeps no hold on the table, since run() uses this object after a table it
  // chose itself is gone.
  BatchTaker(const Table& table, BatchSink& sink) : sink_(sink) {
    for (const Column& c : table.columns()) kinds_.push_back(c.kind);
  }

  void reference(Translation& t) override {
    std::vector<std::size_t>& marks = batch_.marks;
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
      const std::size_t column = i + 1;
      switch (kinds_[i]) {
        case ColumnKind::kText:
          batch_.bytes += columnText(t, column);
          // The mark of a text column is where its bytes end within the batch. In a new batch, the
          // texts "abc" and "de" give the bytes "abcde" and the marks 3 and 5; an empty text
          // repeats the mark before it.
          marks.push_back(batch_.bytes.size());
          break;
        case ColumnKind::kList:
        case ColumnKind::kPerAuthor: {
          // The count of the column's items (or authors) goes before their marks.
          const std::size_t at = marks.size();
          marks.push_back(0);
          // The place is kept as an index, because appending may move the vector's storage. The
          // right side of an assignment is evaluated first (since C++17), so marks[at] is looked
          // up after the appending is done.
          marks[at] = kinds_[i] == ColumnKind::kList
                          ? appendColumnItems(t, column, batch_.bytes, marks)
                          : appendColumnAuthors(t, column, batch_.bytes, marks);
          break;
        }
      }
    }
    ++batch_.size;
    // Whichever limit is reached first ends the batch. The test follows a whole reference, so none
    // is split between batches, and the bytes may pass batchBytes() by part of the last one.
    if (batch_.size >= sink_.batchReferences() || batch_.bytes.size() >= sink_.batchBytes()) {
      handOver();
    }
  }

  // Hands over the references not yet handed over, if any; none again after the
  // sink threw.
  void finish() {
    if (!thrown_ && batch_.size > 0) handOver();
  }

 private:
  // The flag is set before the call and cleared only when it returns, so a throw leaves it set and
  // finish() does not offer the same batch again. The batch is reused afterwards: the sink copies
  // what it wants to keep.
  void handOver() {
    thrown_ = true;
    sink_.batch(batch_);
    thrown_ = false;
    batch_.clear();
  }

  BatchSink& sink_;
  bool thrown_ = false;  // the sink's batch() threw
  std::vector<ColumnKind> kinds_;
  ReferenceBatch batch_;
};

// Where one translation goes: `out` in `format`, beginning with a byte-order
// mark when `bom`; with `records` (not null) each reference goes to it as values,
// with `batches` (not null) a batch of references at a time, and `out` takes
// nothing.
struct Target {
  // Only a reference: the writer belongs to the caller of run() and must outlive it.
  DosWriter& out;
  OutputFormat format;
  bool bom;
  // When both sinks are given, run() uses this one.
  RecordSink* records;
  BatchSink* batches = nullptr;
};

// Runs one translation of `in` into `to` with the public options, with `table`,
// or (null) the built-in table the input chooses.
Outcome run(const Table* table, const kirolane::Source& in, const Target& to,
            const Options& options) {
  // Failures of the library end up in the Outcome. An exception of another type that a sink throws
  // is not caught here and goes on to the caller.
  Outcome outcome;
  // Lives for one translation, so IDs are not compared between separate calls.
  IdSet seen;
  TranslateOptions o;
  TranslationSettings& settings = o.settings;
  settings.keepQuotes = options.keepQuotes;
  // The value sinks learn the columns from begin() instead.
  settings.header = options.header && to.records == nullptr && to.batches == nullptr;
  settings.format = to.format;
  settings.bom = to.bom;
  settings.encoding = static_cast<Encoding>(options.encoding);
  settings.nameUnknownIds = true;
  RecordSink* const records = to.records;
  DosWriter& out = to.out;
  o.unique = options.unique ? &seen : nullptr;
  // Stays at its initial values when something is thrown before translateReader() returns; the
  // handlers then add the error and the status.
  Translated r;
  std::optional<BatchTaker> batchTaker;  // the last batch follows a fatal error too
  try {
    Input input(in, settings.encoding, options.input);
    // Holds the chosen table while `table` points to it, so it has to last until translateReader()
    // is done.
    std::optional<Table> chosen;
    if (table == nullptr) {
      chosen = Table::builtin(
          lookAtStart(input.reader()).table == ChosenTable::kPubmed ? "pubmed" : "medline");
      table = &*chosen;
    }
    std::optional<ValuesTaker> taker;
    if (records != nullptr) {
      // begin() comes after the input is opened and the table known: an input that cannot be
      // opened never reaches the sink.
      records->begin(table->columns());
      o.taker = &taker.emplace(*table, *records);
    } else if (to.batches != nullptr) {
      to.batches->begin(table->columns());
      o.taker = &batchTaker.emplace(*table, *to.batches);
    }
    r = translateReader(LibraryAccess::idTable(*table), input.reader(), out, o);
  } catch (const Error& e) {
    // An Error, such as one from Table::builtin(), already carries a full Failure, which is kept
    // as it is. The FatalError without texts only marks the translation as ended.
    const Failure& f = e.failure();
    r.fatal = FatalError{nullptr, nullptr, f.status};
    r.status = f.status;
    outcome.failure = f;
  } catch (const FatalError& e) {
    r.fatal = e;
    r.status = e.status;
  } catch (const std::bad_alloc&) {
    r.fatal = kMainNoMemory;
    r.status = kMainNoMemory.status;
  }
  // Stands after the handlers so that references finished before a failure still arrive: with a
  // limit of 100 references and an error after 250, the batches hold 100, 100 and 50 if the byte
  // limit is not met. What the sink throws here goes straight to the caller.
  if (batchTaker) batchTaker->finish();
  outcome.references = r.count;
  outcome.duplicates = r.duplicates;
  outcome.status = r.status;
  for (int code = 1; code <= kNoticeCodeMax; ++code) {
    if (!r.notices.raised[static_cast<std::size_t>(code)]) continue;
    // Unrecognized IDs count one for each ID listed, so three IDs give 3; another notice counts 1
    // however often it was raised.
    const int count = code == kNoticeUnrecognized && !r.notices.unknownIds.empty()
                          ? static_cast<int>(r.notices.unknownIds.size())
                          : 1;
    outcome.notices.push_back(NoticeValue{code, noticeText(r.notices, code), count});
  }
  if (r.fatal && !outcome.failure) outcome.failure = failureOf(*r.fatal, in.name());
  return outcome;
}

}  // namespace

Table::Table(std::shared_ptr<const IdTable> table) : table_(std::move(table)) {
  // Reads `table_`, as the parameter has been moved from. Columns are numbered from 1, so column 1
  // becomes columns_[0].
  for (int i = 1; i <= table_->idCount; ++i) {
    ColumnKind kind = ColumnKind::kText;
    switch (columnShape(*table_, static_cast<std::size_t>(i))) {
      case ColumnShape::kText:
        break;
      case ColumnShape::kList:
        kind = ColumnKind::kList;
        break;
      case ColumnShape::kPerAuthor:
        kind = ColumnKind::kPerAuthor;
        break;
    }
    columns_.push_back(Column{std::string(columnName(*table_, i)), kind});
  }
}

// An unknown name gives nullopt, while a known table that cannot be made throws Error.
std::optional<Table> Table::builtin(std::string_view name) {
  std::optional<IdTable> table;
  try {
    table = builtinTable(name);
  } catch (const FatalError& e) {
    throw Error(failureOf(e, std::string(name)));
  } catch (const std::bad_alloc&) {
    throw Error(failureOf(kMainNoMemory, std::string(name)));
  }
  if (!table) return std::nullopt;
  // The lambda gives its table away, which is fine because tableBy() calls it once.
  return tableBy([&] { return std::move(*table); }, std::string(name));
}

std::vector<std::string> Table::builtinNames() {
  return std::vector<std::string>(std::begin(kBuiltinTableNames), std::end(kBuiltinTableNames));
}

Table Table::fromConfig(std::string_view bytes) {
  return tableBy([&] { return tableFromConfig(bytes); }, "");
}

Table Table::fromFile(const std::string& path) {
  return tableBy([&] { return setupIdsFromFile(path); }, path);
}

bool Table::pubmed() const { return table_->pubmed; }

// Nothing is opened yet: a path that cannot be read shows up in the Outcome of the translation.
Source Source::path(std::string path) { return Source(Kind::kPath, std::move(path)); }

Source Source::descriptor(int fd, std::string name) {
  Source s(Kind::kDescriptor, std::move(name));
  s.fd_ = fd;
  return s;
}

Source Source::bytes(std::string_view bytes, std::string name) {
  Source s(Kind::kBytes, std::move(name));
  s.bytes_ = bytes;
  return s;
}

Source Source::callback(ReadFn read, std::string name) {
  Source s(Kind::kCallback, std::move(name));
  s.read_ = std::move(read);
  return s;
}

// The string is written through its pointer, up to the closing in the destructor, so it must
// outlive the sink.
TextSink::TextSink(std::string* out, TextFormat format, bool bom)
    : writer_(std::make_unique<Writer>(out)), format_(format), bom_(bom) {}

TextSink::TextSink(int fd, TextFormat format, bool bom)
    : writer_(std::make_unique<Writer>(fd)), format_(format), bom_(bom) {}

// A destructor cannot report a failed write; flush() is the call that tells of one.
TextSink::~TextSink() { writer_->out.close(); }

// Asks for error() too, so a failure from an earlier write counts even when this flush succeeds.
bool TextSink::flush() { return writer_->out.flush() && !writer_->out.error(); }

namespace {

Outcome translateText(const Table* table, Source& in, TextSink& out, const Options& options) {
  DosWriter& writer = LibraryAccess::writer(out);
  const OutputFormat format = static_cast<OutputFormat>(out.format());
  // The byte-order mark begins the sink's output, not each translation's.
  const bool bom =
      LibraryAccess::bom(out) && format != OutputFormat::kJsonl && writer.offset() == 0;
  Outcome outcome = run(table, in, Target{writer, format, bom, nullptr}, options);
  // An earlier failure is kept rather than replaced by a write error. Status and failure are set
  // together so that they agree.
  if (!outcome.failure && !out.flush()) {
    outcome.failure = failureOf(kRecordWriteFailed, in.name());
    outcome.status = kRecordWriteFailed.status;
  }
  return outcome;
}

Outcome translateRecords(const Table* table, Source& in, RecordSink& out, const Options& options) {
  // Declared before the writer, so it is still there when the writer is destroyed.
  std::string none;  // takes nothing: no header, no mark
  DosWriter writer(&none);
  return run(table, in, Target{writer, OutputFormat::kJsonl, false, &out}, options);
}

Outcome translateBatches(const Table* table, Source& in, BatchSink& out, const Options& options) {
  std::string none;  // takes nothing: no header, no mark
  DosWriter writer(&none);
  return run(table, in, Target{writer, OutputFormat::kJsonl, false, nullptr, &out}, options);
}

}  // namespace

Outcome translate(const Table& table, Source& in, TextSink& out, const Options& options) {
  return translateText(&table, in, out, options);
}

Outcome translate(Source& in, TextSink& out, const Options& options) {
  // The null table makes run() choose one from the start of the input, afresh in each call.
  return translateText(nullptr, in, out, options);
}

Outcome translate(const Table& table, Source& in, RecordSink& out, const Options& options) {
  return translateRecords(&table, in, out, options);
}

Outcome translate(Source& in, RecordSink& out, const Options& options) {
  return translateRecords(nullptr, in, out, options);
}

Outcome translate(const Table& table, Source& in, BatchSink& out, const Options& options) {
  return translateBatches(&table, in, out, options);
}

Outcome translate(Source& in, BatchSink& out, const Options& options) {
  return translateBatches(nullptr, in, out, options);
}

}  // namespace kirolane
