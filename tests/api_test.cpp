// The public API (include/kirolane/), built with nothing of src/ on its include
// path: references as values against the JSON Lines text of the same input, the
// sources, the failures and notices as values, two translations at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kirolane/kirolane.h"

namespace {

using kirolane::Column;
using kirolane::ColumnKind;
using kirolane::Options;
using kirolane::Outcome;
using kirolane::RecordCollector;
using kirolane::Reference;
using kirolane::Source;
using kirolane::Table;
using kirolane::TextFormat;
using kirolane::TextSink;
using kirolane::Value;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes as a JSON Lines writer leaves them: each maximal piece that is no
// well-formed UTF-8 character one U+FFFD.
std::string asUtf8(std::string_view b) {
  std::string out;
  std::size_t i = 0;
  while (i < b.size()) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      out += b[i++];
      continue;
    }
    int need = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    std::size_t j = i + 1;
    int got = 0;
    while (need > 0 && got < need && j < b.size()) {
      const auto d = static_cast<unsigned char>(b[j]);
      if (d < lo || d > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    if (need > 0 && got == need) {
      out.append(b.substr(i, j - i));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i = j;
  }
  return out;
}

// A small reader of the JSON Lines the program writes: one object per line whose
// values are strings, arrays of strings or arrays of arrays of strings.
class JsonLine {
 public:
  explicit JsonLine(std::string_view s) : s_(s) {}

  // The object's keys and values, as columns and a reference.
  bool read(std::vector<std::string>* keys, Reference* ref) {
    if (!eat('{')) return false;
    if (eat('}')) return at_ == s_.size();
    do {
      std::string key;
      if (!string(&key) || !eat(':')) return false;
      keys->push_back(key);
      Value v;
      if (peek('"')) {
        v.kind = ColumnKind::kText;
        if (!string(&v.text)) return false;
      } else if (!array(&v)) {
        return false;
      }
      ref->columns.push_back(v);
    } while (eat(','));
    return eat('}') && at_ == s_.size();
  }

 private:
  bool peek(char c) const { return at_ < s_.size() && s_[at_] == c; }
  bool eat(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  bool strings(std::vector<std::string>* items) {
    if (eat(']')) return true;
    do {
      items->emplace_back();
      if (!string(&items->back())) return false;
    } while (eat(','));
    return eat(']');
  }
  // An array of strings (a list) or of arrays (per author); an empty one is
  // taken as the column's kind says, which the caller compares.
  bool array(Value* v) {
    if (!eat('[')) return false;
    if (peek('[')) {
      v->kind = ColumnKind::kPerAuthor;
      do {
        if (!eat('[')) return false;
        v->authors.emplace_back();
        if (!strings(&v->authors.back())) return false;
      } while (eat(','));
      return eat(']');
    }
    v->kind = ColumnKind::kList;
    return strings(&v->items);
  }
  bool string(std::string* out) {
    if (!eat('"')) return false;
    while (at_ < s_.size() && s_[at_] != '"') {
      char c = s_[at_++];
      if (c == '\\') {
        if (at_ >= s_.size()) return false;
        c = s_[at_++];
        switch (c) {
          case 'n':
            c = '\n';
            break;
          case 't':
            c = '\t';
            break;
          case 'r':
            c = '\r';
            break;
          case 'b':
            c = '\b';
            break;
          case 'f':
            c = '\f';
            break;
          case 'u': {
            if (at_ + 4 > s_.size()) return false;
            const unsigned code = std::stoul(std::string(s_.substr(at_, 4)), nullptr, 16);
            at_ += 4;
            if (code >= 0x80) return false;  // the writer escapes control bytes only
            c = static_cast<char>(code);
            break;
          }
          default:
            break;  // '"', '\\', '/'
        }
      }
      *out += c;
    }
    return eat('"');
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// `v` as a JSON Lines line shows it: its texts as UTF-8.
Value shown(const Value& v) {
  Value s = v;
  s.text = asUtf8(v.text);
  for (std::string& i : s.items) i = asUtf8(i);
  for (auto& a : s.authors) {
    for (std::string& i : a) i = asUtf8(i);
  }
  return s;
}

std::vector<Table> everyTable() {
  std::vector<Table> tables{*Table::builtin("medline"), *Table::builtin("pubmed")};
  tables.push_back(Table::fromFile(KIROLANE_EXAMPLES "/kirolane.cfg"));
  tables.push_back(Table::fromFile(KIROLANE_EXAMPLES "/pubmed.cfg"));
  return tables;
}

// Every regular file of the shared corpus, the bundled example and the test data.
std::vector<std::filesystem::path> everyInput() {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {KIROLANE_CORPUS, KIROLANE_EXAMPLES, KIROLANE_TEST_DATA}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Checks that `values` hold what the JSON Lines text `jsonl` says, reference by
// reference and column by column; returns how many references it compared.
int expectSameReferences(const RecordCollector& values, const std::string& jsonl) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = jsonl.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(jsonl.substr(at, end - at));
  }
  EXPECT_EQ(lines.size(), values.references.size());
  const std::size_t n = std::min(lines.size(), values.references.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::string> keys;
    Reference parsed;
    if (!JsonLine(lines[i]).read(&keys, &parsed)) {
      ADD_FAILURE() << "not a line of JSON Lines: " << lines[i];
      continue;
    }
    const Reference& ref = values.references[i];
    EXPECT_EQ(ref.columns.size(), values.columns.size());
    if (parsed.columns.size() != ref.columns.size()) {
      ADD_FAILURE() << "reference " << i << " has " << ref.columns.size()
                    << " columns: " << lines[i];
      continue;
    }
    for (std::size_t c = 0; c < ref.columns.size(); ++c) {
      EXPECT_EQ(keys[c], asUtf8(values.columns[c].name));
      EXPECT_EQ(ref.columns[c].kind, values.columns[c].kind);
      const Value want = shown(ref.columns[c]);
      Value got = parsed.columns[c];
      got.kind = want.kind;  // an empty array says nothing of its kind
      EXPECT_EQ(got, want) << "reference " << i << ", column " << keys[c];
    }
  }
  return static_cast<int>(n);
}

TEST(ApiValues, EqualTheJsonLinesOfEveryInputWithEveryTable) {
  const std::vector<std::filesystem::path> files = everyInput();
  ASSERT_GE(files.size(), 5u);
  int compared = 0;
  for (const Table& table : everyTable()) {
    for (const auto& file : files) {
      SCOPED_TRACE(file.string() + " with the table of " + table.columns().front().name);
      const std::string bytes = readFile(file);
      std::string jsonl;
      Source a = Source::bytes(bytes);
      {
        TextSink text(&jsonl, TextFormat::kJsonl);
        translate(table, a, text);
      }
      RecordCollector values;
      Source b = Source::bytes(bytes);
      const Outcome r = translate(table, b, values);
      EXPECT_EQ(values.columns, table.columns());
      EXPECT_EQ(r.references - r.duplicates, static_cast<int>(values.references.size()));
      compared += expectSameReferences(values, jsonl);
    }
  }
  EXPECT_GT(compared, 100);
}

// A BatchSink that takes each batch apart into references again, as a reader of
// its marks does, and notes the shape of each batch it was handed.
class BatchCollector final : public kirolane::BatchSink {
 public:
  BatchCollector(std::size_t references, std::size_t bytes) : BatchSink(references, bytes) {}

  void begin(const std::vector<Column>& c) override {
    ++begun;
    columns = c;
  }
  void batch(kirolane::ReferenceBatch& b) override {
    EXPECT_EQ(begun, 1) << "a batch before begin()";
    EXPECT_GT(b.size, 0u) << "an empty batch";
    EXPECT_LE(b.size, batchReferences());
    kirolane::BatchReader in(b);
    std::size_t lastStart = 0;  // where the batch's last reference begins
    for (std::size_t r = 0; r < b.size; ++r) {
      if (in.done()) {
        ADD_FAILURE() << "the marks end at reference " << r << " of " << b.size;
        break;
      }
      lastStart = textBytes;
      Reference ref;
      for (const Column& c : columns) {
        Value v;
        v.kind = c.kind;
        switch (c.kind) {
          case ColumnKind::kText:
            v.text = take(in.text());
            break;
          case ColumnKind::kList:
            for (std::size_t n = in.count(); n > 0; --n) v.items.push_back(take(in.text()));
            break;
          case ColumnKind::kPerAuthor:
            for (std::size_t a = in.count(); a > 0; --a) {
              v.authors.emplace_back();
              for (std::size_t n = in.count(); n > 0; --n) {
                v.authors.back().push_back(take(in.text()));
              }
            }
            break;
        }
        ref.columns.push_back(std::move(v));
      }
      references.push_back(std::move(ref));
    }
    EXPECT_TRUE(in.done()) << "marks left after the batch's references";
    EXPECT_EQ(textBytes, b.bytes.size()) << "bytes that no text holds";
    // Only the reference that filled it takes a batch past its bytes.
    EXPECT_LT(lastStart, std::max<std::size_t>(batchBytes(), 1)) << "a batch held too long";
    sizes.push_back(b.size);
    textBytes = 0;
  }

  std::vector<Column> columns;
  std::vector<Reference> references;
  std::vector<std::size_t> sizes;  // of each batch handed over
  int begun = 0;

 private:
  std::string take(std::string_view s) {
    textBytes += s.size();
    return std::string(s);
  }
  std::size_t textBytes = 0;  // of the batch's texts read so far
};

// Batches carry the references a RecordSink is handed, whatever their size.
TEST(ApiBatches, HoldTheValuesOfEveryInputWithEveryTable) {
  struct Shape {
    std::size_t references;
    std::size_t bytes;
  };
  const Shape shapes[] = {{1, std::size_t{1} << 30}, {7, std::size_t{1} << 30}, {1000, 200}};
  const std::vector<std::filesystem::path> files = everyInput();
  ASSERT_GE(files.size(), 5u);
  std::size_t compared = 0;
  bool splitByBytes = false;  // some batch was handed over before its count
  for (const Table& table : everyTable()) {
    for (const auto& file : files) {
      const std::string bytes = readFile(file);
      RecordCollector values;
      Source a = Source::bytes(bytes);
      const Outcome want = translate(table, a, values);
      for (const Shape& shape : shapes) {
        SCOPED_TRACE(file.string() + " with the table of " + table.columns().front().name +
                     ", batches of " + std::to_string(shape.references) + " references, " +
                     std::to_string(shape.bytes) + " bytes");
        BatchCollector batches(shape.references, shape.bytes);
        Source b = Source::bytes(bytes);
        const Outcome got = translate(table, b, batches);
        EXPECT_EQ(batches.columns, table.columns());
        EXPECT_EQ(batches.begun, 1);
        EXPECT_EQ(got.references, want.references);
        EXPECT_EQ(got.status, want.status);
        EXPECT_EQ(got.notices, want.notices);
        ASSERT_EQ(batches.references.size(), values.references.size());
        for (std::size_t i = 0; i < values.references.size(); ++i) {
          EXPECT_EQ(batches.references[i], values.references[i]) << "reference " << i;
        }
        for (std::size_t i = 0; i + 1 < batches.sizes.size(); ++i) {
          if (shape.bytes > bytes.size()) {
            EXPECT_EQ(batches.sizes[i], shape.references) << "batch " << i << " not full";
          } else if (batches.sizes[i] < shape.references) {
            splitByBytes = true;
          }
        }
        compared += values.references.size();
      }
    }
  }
  EXPECT_GT(compared, 300u);
  EXPECT_TRUE(splitByBytes);
}

// A fatal error ends the translation; the references before it still come, in
// the last batch; the table the input chooses is the one begin() names.
TEST(ApiBatches, ReferencesBeforeAFatalErrorAreHandedOver) {
  std::string big = "UI  - 1\r\nTI  - short\r\n\r\nUI  - 2\r\nTI  - two\r\n\r\nUI  - 3\r\n";
  for (int i = 0; i < 200; ++i) big += "AB  - " + std::string(70, 'x') + "\r\n";
  BatchCollector batches(1000, std::size_t{1} << 20);
  Source in = Source::bytes(big, "big.txt");
  const Outcome r = translate(in, batches);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(batches.columns.front().name, "UI");
  ASSERT_EQ(batches.references.size(), 2u);
  EXPECT_EQ(batches.references[1].columns[0].text, "2");
  EXPECT_EQ(batches.references[1].columns[2].text, "two");
  EXPECT_EQ(batches.sizes, (std::vector<std::size_t>{2}));
}

// An exception of the sink ends the translation and reaches the caller; the sink
// is handed nothing after it.
TEST(ApiBatches, AnExceptionOfTheSinkEndsTheTranslation) {
  struct Thrown {};
  class Throwing final : public kirolane::BatchSink {
   public:
    explicit Throwing(bool outOfMemory) : BatchSink(2), outOfMemory_(outOfMemory) {}
    void batch(kirolane::ReferenceBatch& b) override {
      ++calls;
      seen += b.size;
      if (outOfMemory_) throw std::bad_alloc();
      throw Thrown{};
    }
    int calls = 0;
    std::size_t seen = 0;

   private:
    bool outOfMemory_;
  };
  std::string five;
  for (int i = 1; i <= 5; ++i) five += "UI  - " + std::to_string(i) + "\r\nTI  - t\r\n\r\n";
  Throwing sink(false);
  Source in = Source::bytes(five);
  EXPECT_THROW(translate(*Table::builtin("medline"), in, sink), Thrown);
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.seen, 2u);

  // Out of memory in the sink ends the translation as out of memory (status 120),
  // the batch it failed on not handed over again.
  Throwing failing(true);
  Source again = Source::bytes(five);
  const Outcome r = translate(*Table::builtin("medline"), again, failing);
  EXPECT_EQ(r.status, 120);
  EXPECT_EQ(failing.calls, 1);
}

// A reader walked past the marks reads nothing further.
TEST(ApiBatches, ReaderStopsAtTheLastMark) {
  kirolane::ReferenceBatch b;
  b.bytes = "abcde";
  b.marks = {2, 1, 5};  // a text, then a list of one item
  b.size = 1;
  kirolane::BatchReader in(b);
  EXPECT_EQ(in.text(), "ab");
  EXPECT_EQ(in.count(), 1u);
  EXPECT_EQ(in.text(), "cde");
  EXPECT_TRUE(in.done());
  EXPECT_EQ(in.text(), "");
  EXPECT_EQ(in.count(), 0u);
  kirolane::ReferenceBatch odd;
  odd.bytes = "ab";
  odd.marks = {9};  // an end past the bytes
  kirolane::BatchReader past(odd);
  EXPECT_EQ(past.text(), "");
}

// The command line's own JSON Lines of each input (the table it chooses), against
// the values of the same file read by its path with the table it chooses.
TEST(ApiValues, EqualTheCommandLinesJsonLinesOfEveryInput) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("kirolane_api_cli_" + std::to_string(getpid()));
  int compared = 0;
  for (const auto& file : everyInput()) {
    SCOPED_TRACE(file.string());
    const std::string command = std::string("'") + KIROLANE_BIN + "' -q --format jsonl '" +
                                file.string() + "' -o '" + out.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    RecordCollector values;
    Source in = Source::path(file.string());
    const Outcome r = translate(in, values);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 70) {
      // The command line's word for an input with bytes but no reference; the
      // library's outcome says it by its count.
      EXPECT_EQ(r.references, 0);
      EXPECT_TRUE(r.status == 0 || r.status == 40) << r.status;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), r.status);
    }
    compared += expectSameReferences(values, readFile(out));
  }
  std::filesystem::remove(out);
  EXPECT_GT(compared, 30);
}

// A translation shows nothing on the console, whatever it meets.
TEST(ApiOutcome, NothingOnTheConsole) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string csv;
  {
    TextSink out(&csv);
    Source odd = Source::bytes("UI  - 1\r\nZZ  - unknown\r\n\x1A more");
    translate(odd, out);
    Source missing = Source::path("/nonexistent/kirolane/input.txt");
    translate(missing, out);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(csv, "");
}

// The shapes the items take: lists stay lists, a continuation line carries on
// its item, and the affiliations go per author.
TEST(ApiValues, ListsAndItemsPerAuthor) {
  const std::string input =
      "PMID- 1\r\n"
      "TI  - A title that PubMed\r\n"
      "      wrapped.\r\n"
      "FAU - One, A\r\n"
      "AU  - One A\r\n"
      "AD  - First place, long enough to\r\n"
      "      wrap.\r\n"
      "AD  - Second place.\r\n"
      "FAU - Two, B\r\n"
      "AU  - Two B\r\n"
      "FAU - Three, C\r\n"
      "AU  - Three C\r\n"
      "AD  - Third place.\r\n"
      "MH  - Humans\r\n"
      "MH  - Heart Diseases/*diagnosis\r\n";
  const Table table = *Table::builtin("pubmed");
  RecordCollector values;
  Source in = Source::bytes(input);
  const Outcome r = translate(table, in, values);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(values.references.size(), 1u);
  const Reference& ref = values.references[0];
  auto column = [&](std::string_view name) -> const Value& {
    for (std::size_t c = 0; c < table.columns().size(); ++c) {
      if (table.columns()[c].name == name) return ref.columns[c];
    }
    ADD_FAILURE() << "no column " << name;
    return ref.columns[0];
  };
  EXPECT_EQ(column("pmid").text, "1");
  EXPECT_EQ(column("title").text, "A title that PubMed wrapped.");
  EXPECT_EQ(column("authors").items, (std::vector<std::string>{"One A", "Two B", "Three C"}));
  EXPECT_EQ(column("mesh_terms").items,
            (std::vector<std::string>{"Humans", "Heart Diseases/*diagnosis"}));
  EXPECT_EQ(column("author_affiliations").kind, ColumnKind::kPerAuthor);
  EXPECT_EQ(column("author_affiliations").authors,
            (std::vector<std::vector<std::string>>{
                {"First place, long enough to wrap.", "Second place."}, {}, {"Third place."}}));
}

constexpr std::string_view kTwoRefs =
    "UI  - 1\r\nAU  - Smith J\r\nTI  - One \"quoted\" title\r\nXX  - odd\r\nQQ  - odd\r\n"
    "\r\nUI  - 2\r\nAU  - Jones K\r\nTI  - Two\r\n      lines\r\n";

std::string csvOf(Source& in, const Options& options = {}) {
  std::string csv;
  TextSink out(&csv);
  const Outcome r = translate(*Table::builtin("medline"), in, out, options);
  EXPECT_FALSE(r.failure);
  return csv;
}

TEST(ApiSources, BytesDescriptorCallbackAndPathGiveOneOutput) {
  Source bytes = Source::bytes(kTwoRefs);
  const std::string want = csvOf(bytes);
  ASSERT_NE(want.find("\"Jones K\""), std::string::npos) << want;

  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kirolane_api_" + std::to_string(getpid()));
  std::ofstream(path, std::ios::binary) << kTwoRefs;
  Source byPath = Source::path(path.string());
  EXPECT_EQ(csvOf(byPath), want);

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  Source byFd = Source::descriptor(fd);
  EXPECT_EQ(csvOf(byFd), want);
  EXPECT_EQ(::close(fd), 0);  // left open by the translation
  std::filesystem::remove(path);

  // Three bytes a call, so that lines and the CR LF pairs are split between reads.
  std::size_t at = 0;
  Source byCallback = Source::callback([&](char* dst, std::size_t n) -> long {
    const std::size_t m = std::min({n, std::size_t{3}, kTwoRefs.size() - at});
    std::copy_n(kTwoRefs.data() + at, m, dst);
    at += m;
    return static_cast<long>(m);
  });
  EXPECT_EQ(csvOf(byCallback), want);
}

// A byte-order mark is no part of the first line: the PubMed export behind one
// still chooses the PubMed table, and its first ID is the plain number.
TEST(ApiSources, ByteOrderMarkIsPassedOver) {
  Source in = Source::bytes("\xEF\xBB\xBFPMID- 12\r\nTI  - T\r\n");
  RecordCollector values;
  translate(in, values);
  ASSERT_EQ(values.references.size(), 1u);
  EXPECT_EQ(values.columns.front().name, "pmid");
  EXPECT_EQ(values.references[0].columns[0].text, "12");
}

TEST(ApiSources, ReadErrorOfTheCallbackIsNoticeSeven) {
  bool first = true;
  Source in = Source::callback([&](char* dst, std::size_t n) -> long {
    if (!first) return -1;
    first = false;
    const std::string_view part = kTwoRefs.substr(0, 40);
    std::copy_n(part.data(), std::min(n, part.size()), dst);
    return static_cast<long>(std::min(n, part.size()));
  });
  RecordCollector values;
  const Outcome r = translate(*Table::builtin("medline"), in, values);
  EXPECT_EQ(r.status, 40);
  ASSERT_FALSE(r.notices.empty());
  EXPECT_TRUE(std::any_of(r.notices.begin(), r.notices.end(),
                          [](const kirolane::NoticeValue& n) { return n.code == 7; }));
}

TEST(ApiOutcome, NoticesAsValues) {
  Source in = Source::bytes(kTwoRefs);
  RecordCollector values;
  const Outcome r = translate(*Table::builtin("medline"), in, values);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.references, 2);
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_EQ(r.notices[0], (kirolane::NoticeValue{3, "Unrecognized ID ignored: XX, QQ.", 2}));
  EXPECT_FALSE(r.failure);
}

TEST(ApiOutcome, FatalErrorsAsValues) {
  const std::string missing = "/nonexistent/kirolane/input.txt";
  Source in = Source::path(missing);
  RecordCollector values;
  Outcome r = translate(*Table::builtin("medline"), in, values);
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(*r.failure, (kirolane::Failure{"pname", "cannot open read file", 10, missing}));
  EXPECT_EQ(r.status, 10);

  // A field past the old tables' limit ends the translation with status 30; the
  // reference before it is written.
  const std::string big = "UI  - 1\r\nTI  - short\r\n\r\nUI  - 2\r\n" + [] {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "AB  - " + std::string(70, 'x') + "\r\n";
    return lines;
  }();
  Source tooBig = Source::bytes(big, "big.txt");
  std::string csv;
  {
    TextSink out(&csv);
    r = translate(*Table::builtin("medline"), tooBig, out);
  }
  ASSERT_TRUE(r.failure);
  EXPECT_EQ(r.failure->status, 30);
  EXPECT_EQ(r.status, 30);
  EXPECT_EQ(r.failure->input, "big.txt");
  EXPECT_FALSE(r.failure->where.empty());
  EXPECT_NE(csv.find("\"short\""), std::string::npos) << csv;

  try {
    (void)Table::fromFile(missing);
    ADD_FAILURE() << "a table of a missing file";
  } catch (const kirolane::Error& e) {
    EXPECT_EQ(e.failure().status, 10);
    EXPECT_EQ(e.failure().input, missing);
  }
  EXPECT_FALSE(Table::builtin("nope"));
}

TEST(ApiOptions, UniqueHeaderQuotesAndEncoding) {
  const std::string twice = std::string(kTwoRefs) + "\r\nUI  - 1\r\nTI  - again\r\n";
  Options unique;
  unique.unique = true;
  Source a = Source::bytes(twice);
  RecordCollector values;
  const Outcome r = translate(*Table::builtin("medline"), a, values, unique);
  EXPECT_EQ(r.references, 3);
  EXPECT_EQ(r.duplicates, 1);
  EXPECT_EQ(values.references.size(), 2u);

  Options header;
  header.header = true;
  header.keepQuotes = true;
  Source b = Source::bytes(kTwoRefs);
  const std::string csv = csvOf(b, header);
  EXPECT_EQ(csv.substr(0, csv.find('\n') + 1),
            "\"UI\",\"AU\",\"TI\",\"RF\",\"CM\",\"AD\",\"AB\",\"MH\",\"PT\",\"LA\",\"SO\"\r\n");
  EXPECT_NE(csv.find("One \"\"quoted\"\" title"), std::string::npos) << csv;
  Source c = Source::bytes(kTwoRefs);
  EXPECT_NE(csvOf(c).find("One 'quoted' title"), std::string::npos);

  Options latin1;
  latin1.encoding = kirolane::InputEncoding::kLatin1;
  Source d = Source::bytes("UI  - 1\r\nTI  - Caf\xE9\r\n");
  RecordCollector converted;
  translate(*Table::builtin("medline"), d, converted, latin1);
  ASSERT_EQ(converted.references.size(), 1u);
  EXPECT_EQ(converted.references[0].columns[2].text, "Caf\xC3\xA9");
}

TEST(ApiTables, FromConfigBytesNamesItsColumns) {
  const Table t = Table::fromConfig("UI\nUI\nAU \"; \"\nTI\n");
  EXPECT_EQ(t.columns(),
            (std::vector<Column>{
                {"UI", ColumnKind::kText}, {"AU", ColumnKind::kList}, {"TI", ColumnKind::kText}}));
  EXPECT_FALSE(t.pubmed());
  EXPECT_TRUE(Table::builtin("pubmed")->pubmed());
}

// The names of the built-in tables are the ones builtin() makes a table of, and
// each makes a different one.
TEST(ApiTables, BuiltinNamesEachGiveATable) {
  const std::vector<std::string> names = Table::builtinNames();
  EXPECT_EQ(names, (std::vector<std::string>{"medline", "pubmed"}));
  std::vector<Table> made;
  for (const std::string& name : names) {
    const std::optional<Table> t = Table::builtin(name);
    ASSERT_TRUE(t) << name;
    for (const Table& other : made) EXPECT_FALSE(other == *t) << name;
    made.push_back(*t);
  }
  EXPECT_EQ(made.back().pubmed(), true);
}

TEST(ApiThreads, TwoTranslationsAtOnceShareOnlyTheTable) {
  std::string input;
  for (int i = 1; i <= 3000; ++i) {
    input += "PMID- " + std::to_string(i) + "\r\nTI  - Title " + std::to_string(i) +
             " that goes on\r\n      and on.\r\nAU  - Author " + std::to_string(i % 17) +
             "\r\nXX  - unknown\r\n\r\n";
  }
  const Table table = *Table::builtin("pubmed");
  Options unique;
  unique.unique = true;
  Source alone = Source::bytes(input);
  std::string want;
  Outcome wantOutcome;
  {
    TextSink out(&want, TextFormat::kTsv);
    wantOutcome = translate(table, alone, out, unique);
  }
  ASSERT_EQ(wantOutcome.references, 3000);
  std::string got[2];
  Outcome outcomes[2];
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k) {
    threads.emplace_back([&, k] {
      Source in = Source::bytes(input);
      TextSink out(&got[k], TextFormat::kTsv);
      outcomes[k] = translate(table, in, out, unique);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(got[k], want);
    EXPECT_EQ(outcomes[k].references, wantOutcome.references);
    EXPECT_EQ(outcomes[k].notices, wantOutcome.notices);
  }
}

}  // namespace

namespace {

std::string pubmedCsvOf(kirolane::Source& in, kirolane::InputKind kind) {
  std::string csv;
  kirolane::TextSink out(&csv);
  kirolane::Options options;
  options.input = kind;
  const kirolane::Outcome r = kirolane::translate(*kirolane::Table::builtin("pubmed"), in, out, options);
  EXPECT_FALSE(r.failure);
  return csv;
}

TEST(ApiSources, PubmedXmlIsReadAsItsTaggedText) {
  const std::string xml = readFile(std::string(KIROLANE_TEST_DATA) + "/xml/paired_article.xml");
  const std::string text = readFile(std::string(KIROLANE_TEST_DATA) + "/xml/paired_article.txt");
  kirolane::Source t = kirolane::Source::bytes(text);
  const std::string fromText = pubmedCsvOf(t, kirolane::InputKind::kTaggedText);
  ASSERT_FALSE(fromText.empty());
  for (const kirolane::InputKind kind : {kirolane::InputKind::kPubmedXml, kirolane::InputKind::kAuto}) {
    kirolane::Source x = kirolane::Source::bytes(xml);
    EXPECT_EQ(pubmedCsvOf(x, kind), fromText);
  }
  // As tagged text, as before, the XML gives no row of it.
  kirolane::Source x = kirolane::Source::bytes(xml);
  std::string csv;
  kirolane::TextSink out(&csv);
  kirolane::translate(*kirolane::Table::builtin("pubmed"), x, out);
  EXPECT_EQ(csv.find("39000001"), std::string::npos);
}

}  // namespace
