#include "output/csv_writer.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/quote_kernels.h"
#include "base/simd.h"
#include "config/id_table.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/ref_array.h"
#include "records/translation.h"

namespace kirolane {

namespace {

// The frame of a comma-delimited line, written here alone: a double quote, the
// values with "," between two, and a double quote and the line end after the
// last. With no fields the line is one empty value (value 0).
constexpr std::string_view kOpen = "\"";
constexpr std::string_view kBetween = "\",\"";
constexpr std::string_view kClose = "\"\n";  // put(): CR LF

// Writes one line by `line`, which writes value i (value(i)) and the frame's
// pieces (mark() for those before a value, end() for the close).
template <class Line>
[[gnu::always_inline]] inline void frameLine(Line& line, std::size_t count) {
  line.mark(kOpen);
  std::size_t i = count == 0 ? 0 : 1;
  for (; i < count; ++i) {
    line.value(i);
    line.mark(kBetween);
  }
  line.value(i);
  line.end(kClose);
}

// The frame's pieces through the writer.
struct WriterMarks {
  DosWriter& out;
  void mark(std::string_view piece) { out.putPlain(piece); }
  void end(std::string_view piece) { out.put(piece); }
};

// Writes a value with each double quote doubled (the CSV escape).
void putQuotesDoubled(DosWriter& out, std::string_view v) {
  for (std::size_t q; (q = v.find('"')) != std::string_view::npos; v.remove_prefix(q + 1)) {
    out.put(v.substr(0, q + 1));
    out.putPlain("\"");
  }
  out.put(v);
}

// Writes n bytes of a held text at `in`, its double quotes made apostrophes:
// into the output's room where it has some, else in pieces.
void putConverted(DosWriter& out, const char* in, std::size_t n) {
#if defined(KIROLANE_SSE2)
  // In whole groups of 16, reading up to 15 bytes past the text (the reader's
  // buffer holds 64 past its data) and writing as far into the room of the
  // output, which what comes next overwrites.
  if (char* const at = out.room(n + 16)) {
    Sse2Groups::convert(at, in, n);
    out.wrote(n);
    return;
  }
#endif
  if (char* const at = out.room(n)) {
    copyText<false>(at, in, n);
    out.wrote(n);
    return;
  }
  forEachConvertedPiece(std::string_view(in, n),
                        [&](std::string_view piece) { out.putPlain(piece); });
}

// The header row's values: the column names.
struct HeaderLine : WriterMarks {
  const IdTable& table;
  Quotes quotes;
  void value(std::size_t i) {
    if (i == 0) return;  // a table without fields: one empty value
    const std::string_view name = columnName(table, static_cast<int>(i));
    if (quotes == Quotes::kKeep) {
      putQuotesDoubled(out, name);
    } else {
      forEachConvertedPiece(name, [&](std::string_view piece) { out.put(piece); });
    }
  }
};

// A reference's values.
struct ValuesLine : WriterMarks {
  const RefArray& r;
  bool keepQuotes;  // and a line of the reference kept one
  bool lineFeeds;   // a value holds a line feed where a separator put it
  [[gnu::always_inline]] void value(std::size_t i) {
    if (i >= r.size()) return;
    const std::string_view v = r[i].view();
    if (keepQuotes && v.find('"') != std::string_view::npos) {
      putQuotesDoubled(out, v);  // the few values that hold a quote
    } else if (lineFeeds) {
      out.put(v);
    } else {
      // A PubMed record has many short values (volume, pages, language): moved
      // in one fixed block each, with the bytes of the buffer after them.
      out.putPlainReadable(v, r[i].readable());
    }
  }
};

// A reference's spans, where the output has no room for the whole line.
struct SpansLine : WriterMarks {
  const IdTable& table;
  const RefArray& r;
  const char* base;
  void value(std::size_t i) {
    if (i >= r.fieldSpans.size()) return;
    r.forEachSpan(i, [&](const TextSpan& sp) {
      if (sp.sep) {
        if (table.sepsHoldLineFeed) {
          out.put(table.seps[i]);
        } else {
          out.putPlain(table.seps[i]);
        }
      }
      putConverted(out, base + sp.at, sp.len);
    });
  }
};

#if defined(KIROLANE_SSE2)
// A reference's spans written straight into the output's room, at `p`: the
// texts converted by Groups::convert, which writes up to a group past each.
template <class Groups>
struct FilledLine {
  char* p;
  const IdTable& table;
  const RefArray& r;
  const char* base;
  [[gnu::always_inline]] void mark(std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  }
  void end(std::string_view) {}  // the caller ends the line (see writeSpans)
  [[gnu::always_inline]] void value(std::size_t i) {
    const std::string& sep = table.seps[i];
    r.forEachSpan(i, [&](const TextSpan& sp) {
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
    });
  }
};

template <class Groups>
inline char* fillSpanLine(char* at, const Translation& t, const char* base) {
  FilledLine<Groups> line{at, t.table, t.ref, base};
  frameLine(line, static_cast<std::size_t>(t.table.idCount));
  return line.p;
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
#endif

// The span line of the widest group kernel this process runs; null for none.
CsvWriter::FillFn pickFillSpanLine() {
  switch (quoteGroupWidth()) {
#if defined(KIROLANE_AVX2)
    case Avx2Groups::kGroup:
      return fillSpanLineAvx2;
#endif
#if defined(KIROLANE_SSE2)
    case Sse2Groups::kGroup:
      return fillSpanLineSse2;
#endif
    default:
      return nullptr;
  }
}

}  // namespace

CsvWriter::CsvWriter(DosWriter& out) : RecordWriter(out), fill_(pickFillSpanLine()) {}

void CsvWriter::header(const IdTable& table, Quotes quotes) {
  HeaderLine line{{out_}, table, quotes};
  frameLine(line, static_cast<std::size_t>(table.idCount));
  checkWritten();
}

void CsvWriter::reference(Translation& t) {
  if (t.ref.spanning) {
    writeSpans(t);
  } else {
    writeValues(t);
  }
  checkWritten();
}

// A reference gathered as spans (quotes made apostrophes): the same bytes as its
// values would give.
void CsvWriter::writeSpans(const Translation& t) {
  const IdTable& table = t.table;
  const RefArray& r = t.ref;
  const std::size_t count = static_cast<std::size_t>(table.idCount);
  const char* const base = r.reader->heldStart();
  // The usual line: the whole of it fits the output's buffer, which is asked for
  // room once (and 32 bytes past it), and each text goes there in whole groups.
  if (fill_ != nullptr && !table.sepsHoldLineFeed && count > 0 && r.fieldSpans.size() > count) {
    if (char* const at = out_.room(r.spanBytes + 4 * count + 32)) {
      char* const end = fill_(at, t, base);
      out_.wrote(static_cast<std::size_t>(end - at));
      out_.put(kClose);
      return;
    }
  }
  SpansLine line{{out_}, table, r, base};
  frameLine(line, count);
}

void CsvWriter::writeValues(const Translation& t) {
  const RefArray& r = t.ref;
  ValuesLine line{{out_}, r, t.quotes == Quotes::kKeep && r.quoted, t.table.sepsHoldLineFeed};
  frameLine(line, static_cast<std::size_t>(t.table.idCount));
}

}  // namespace kirolane
