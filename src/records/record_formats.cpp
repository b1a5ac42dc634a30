#include "records/record_formats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// ---- RIS ----

// What a column is written as in a RIS record, in the order a record writes them
// (after its TY line; DB before the notes).
enum RisKind : int {
  kRisNone,           // RIS has no place for it: not written
  kRisType,           // PT: only chooses the TY line
  kRisAuthor,         // FAU: AU, one per author
  kRisAuthorAu,       // AU: AU, when no FAU column has an author
  kRisGroup,          // CN: AU, after the persons
  kRisTitle,          // TI
  kRisJournal,        // JT: T2 and JF
  kRisJournalAbbrev,  // TA: J2
  kRisDate,           // DP: PY (its year) and DA
  kRisYear,           // DP:N: PY
  kRisVolume,         // VI: VL
  kRisIssue,          // IP: IS
  kRisPages,          // PG: SP and EP
  kRisIssn,           // IS, IS(q): SN, without a qualifier " (Print)"
  kRisDoi,            // AID[doi], LID[doi]: DO (each item)
  kRisMarkedDoi,      // AID, LID: DO, for the items that end " [doi]"
  kRisAbstract,       // AB
  kRisKeyword,        // MH, OT: KW
  kRisAffiliation,    // AD, AD@Y: AD
  kRisLanguage,       // LA
  kRisPmid,           // PMID: AN and UR
  kRisAccession,      // UI: AN
  kRisPmc,            // PMC: C2 (the PMCID of a journal article)
  kRisLink,           // RIN, ROF, EIN, EFR, A+B of them: N1, after what the link is
};

// True when a kind is written one line per item (authors, keywords, ...), false
// when the column's value is one line (a title, the pages).
constexpr bool risTakesItems(RisKind kind) {
  switch (kind) {
    case kRisType:
    case kRisAuthor:
    case kRisAuthorAu:
    case kRisGroup:
    case kRisIssn:
    case kRisDoi:
    case kRisMarkedDoi:
    case kRisKeyword:
    case kRisAffiliation:
    case kRisLanguage:
    case kRisLink:
      return true;
    default:
      return false;
  }
}

// The links a note says, by their tags.
constexpr std::pair<std::string_view, std::string_view> kRisLinks[] = {
    {"RIN", "Retraction in: "},
    {"ROF", "Retraction of: "},
    {"EIN", "Erratum in: "},
    {"EFR", "Erratum for: "},
};

std::string_view linkNote(std::string_view tag) {
  for (const auto& [t, note] : kRisLinks) {
    if (t == tag) return note;
  }
  return {};
}

RisKind risKindOf(std::string_view id) {
  const ColumnId c = parseColumnId(id);
  const std::string_view tag = c.tag;
  switch (c.kind) {
    case ColumnId::kPerAuthor:
      return tag == "AD" ? kRisAffiliation : kRisNone;
    case ColumnId::kJoined:
      for (const std::string_view t : c.joined) {
        if (linkNote(t).empty()) return kRisNone;
      }
      return kRisLink;
    case ColumnId::kLeading:
      return tag == "DP" ? kRisYear : kRisNone;
    case ColumnId::kQualified:
      if ((tag == "AID" || tag == "LID") && c.ending == " [doi]") return kRisDoi;
      return tag == "IS" ? kRisIssn : kRisNone;
    case ColumnId::kPlain:
      break;
  }
  constexpr std::pair<std::string_view, RisKind> kPlain[] = {
      {"PT", kRisType},          {"FAU", kRisAuthor},    {"AU", kRisAuthorAu},
      {"CN", kRisGroup},         {"TI", kRisTitle},      {"JT", kRisJournal},
      {"TA", kRisJournalAbbrev}, {"DP", kRisDate},       {"VI", kRisVolume},
      {"IP", kRisIssue},         {"PG", kRisPages},      {"IS", kRisIssn},
      {"AID", kRisMarkedDoi},    {"LID", kRisMarkedDoi}, {"AB", kRisAbstract},
      {"MH", kRisKeyword},       {"OT", kRisKeyword},    {"AD", kRisAffiliation},
      {"LA", kRisLanguage},      {"PMID", kRisPmid},     {"UI", kRisAccession},
      {"PMC", kRisPmc},
  };
  for (const auto& [t, kind] : kPlain) {
    if (t == tag) return kind;
  }
  return linkNote(tag).empty() ? kRisNone : kRisLink;
}

// Makes t.risColumns of t's table. Fatal 120 when memory runs out.
void makeRisColumns(Translation& t) {
  try {
    t.risColumns.clear();
    for (int i = 1; i <= t.table.idCount; ++i) {
      const RisKind kind = risKindOf(t.table.ids[static_cast<std::size_t>(i)]);
      if (kind != kRisNone) t.risColumns.emplace_back(i, kind);
    }
    std::stable_sort(t.risColumns.begin(), t.risColumns.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    t.risSeen.reserve(64);
    t.risReady = true;
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
}

// Calls `take` with each item of column `field` of t.ref that holds text, with
// `many` (a RIS tag that takes one line per item): the items where they ended, as
// JSON Lines finds a list column's (an old table's continuation pieces joined to
// theirs with a blank); else the column's value whole.
template <typename Take>
void forEachItem(Translation& t, std::size_t field, bool many, Take take) {
  const RefArray& r = t.ref;
  if (field >= r.size()) return;
  const std::string_view value = r[field].view();
  if (!many || field >= r.pieces.size()) {
    if (!value.empty()) take(value);
    return;
  }
  const std::vector<ValuePiece>& pieces = r.pieces[field];
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (pieces[k].kind != ValuePiece::kItem) continue;
    std::string_view item = value.substr(pieces[k].begin, pieces[k].end - pieces[k].begin);
    if (k + 1 < pieces.size() && pieces[k + 1].kind == ValuePiece::kJoin) {
      t.risItem.assign(item);
      for (++k; k < pieces.size() && pieces[k].kind == ValuePiece::kJoin; ++k) {
        const std::string_view more =
            value.substr(pieces[k].begin, pieces[k].end - pieces[k].begin);
        if (continuationJoin(more.size(), !t.risItem.empty(), false) == Join::kBlank) {
          t.risItem.push_back(' ');
        }
        t.risItem.append(more);
      }
      --k;
      item = t.risItem;
    }
    if (!item.empty()) take(item);
  }
}

// FNV-1a over a line's tag and text.
std::uint64_t lineHash(std::string_view tag, std::string_view a, std::string_view b,
                       std::string_view c) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::string_view part : {tag, a, b, c}) {
    for (const char c : part) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;  // the parts stay apart
  }
  return h;
}

// One record being written.
struct RisRecord {
  Translation& t;
  DosWriter& out;
  bool replaced = false;

  // Writes the line "TAG  - " + a + b + c, unless the record holds it already.
  void line(std::string_view tag, std::string_view a, std::string_view b = {},
            std::string_view c = {}) {
    const std::uint64_t h = lineHash(tag, a, b, c);
    if (std::find(t.risSeen.begin(), t.risSeen.end(), h) != t.risSeen.end()) return;
    t.risSeen.push_back(h);
    out.putBytes(tag);
    out.putBytes("  - ");
    replaced = putRisText(out, a) || replaced;
    replaced = putRisText(out, b) || replaced;
    replaced = putRisText(out, c) || replaced;
    out.putBytes("\r\n");
  }
};

bool isDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// PY and DA of a publication date: "2019 Mar 15" gives 2019 and 2019/03/15/,
// "2020 Winter" 2020 and 2020///Winter; a date that does not begin with a year of
// four digits gives neither.
void writeDate(RisRecord& rec, std::string_view date, bool withDa) {
  if (date.size() < 4 || !isDigits(date.substr(0, 4)) || (date.size() > 4 && date[4] != ' ')) {
    return;
  }
  const std::string_view year = date.substr(0, 4);
  rec.line("PY", year);
  if (!withDa) return;
  std::string_view rest = date.size() > 5 ? date.substr(5) : std::string_view();
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char da[16];                      // "YYYY/MM/DD/"
  std::memcpy(da, year.data(), 4);  // the year's four digits
  std::size_t n = 4;
  da[n++] = '/';
  const std::string_view monthWord = rest.substr(0, rest.find(' '));
  for (std::size_t m = 0; m < 12; ++m) {
    if (monthWord != kMonths[m]) continue;
    da[n++] = static_cast<char>('0' + (m + 1) / 10);
    da[n++] = static_cast<char>('0' + (m + 1) % 10);
    rest.remove_prefix(std::min(rest.size(), monthWord.size() + 1));
    const std::string_view day = rest.substr(0, rest.find(' '));
    if (day.size() <= 2 && isDigits(day)) {
      da[n++] = '/';
      if (day.size() == 1) da[n++] = '0';
      for (const char c : day) da[n++] = c;
      rest.remove_prefix(std::min(rest.size(), day.size() + 1));
    } else {
      da[n++] = '/';
    }
    da[n++] = '/';
    rec.line("DA", std::string_view(da, n), rest);
    return;
  }
  da[n++] = '/';
  da[n++] = '/';
  rec.line("DA", std::string_view(da, n), rest);
}

// SP and EP of a page range: its first range ("101-9; discussion 110" gives 101
// and 109: an end page written short takes the start page's first digits).
void writePages(RisRecord& rec, std::string_view pages) {
  const std::string_view range = pages.substr(0, pages.find_first_of(",;"));
  const std::size_t dash = range.find('-');
  auto trim = [](std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return std::string_view();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
  };
  const std::string_view start = trim(range.substr(0, dash));
  if (start.empty()) return;
  rec.line("SP", start);
  if (dash == std::string_view::npos) return;
  const std::string_view end = trim(range.substr(dash + 1));
  if (end.empty()) return;
  if (isDigits(start) && isDigits(end) && end.size() < start.size()) {
    rec.line("EP", start.substr(0, start.size() - end.size()), end);
  } else {
    rec.line("EP", end);
  }
}

// The TY of a record: CHAP for a book chapter, BOOK for a book (by its publication
// types), else JOUR.
std::string_view risType(Translation& t) {
  std::string_view type = "JOUR";
  for (const auto& [field, kind] : t.risColumns) {
    if (kind != kRisType) continue;
    forEachItem(t, static_cast<std::size_t>(field), true, [&](std::string_view item) {
      if (item == "Book Chapter" || item == "Chapter") {
        type = "CHAP";
      } else if (item == "Book" && type == "JOUR") {
        type = "BOOK";
      }
    });
  }
  return type;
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

void writeRisRecord(Translation& t, DosWriter& out) {
  if (!t.risReady) makeRisColumns(t);
  t.risSeen.clear();  // keeps its buffer
  RisRecord rec{t, out};
  rec.line("TY", risType(t));
  bool fullAuthors = false;  // an FAU column holds an author
  bool db = false;
  const std::string_view database = t.table.pubmed ? "PubMed" : "MEDLINE";
  for (const std::pair<int, int>& column : t.risColumns) {
    const std::size_t f = static_cast<std::size_t>(column.first);
    const int kind = column.second;  // a plain value: a lambda takes it
    if (kind == kRisLink && !db) {
      rec.line("DB", database);
      db = true;
    }
    const std::string_view tag = t.table.ids[f];
    forEachItem(t, f, risTakesItems(static_cast<RisKind>(kind)), [&](std::string_view item) {
      switch (kind) {
        case kRisAuthor:
          fullAuthors = true;
          rec.line("AU", item);
          break;
        case kRisAuthorAu:
          if (!fullAuthors) rec.line("AU", item);
          break;
        case kRisGroup:
          rec.line("AU", item);
          break;
        case kRisTitle:
          rec.line("TI", item);
          break;
        case kRisJournal:
          rec.line("T2", item);
          rec.line("JF", item);
          break;
        case kRisJournalAbbrev:
          rec.line("J2", item);
          break;
        case kRisDate:
          writeDate(rec, item, true);
          break;
        case kRisYear:
          writeDate(rec, item, false);
          break;
        case kRisVolume:
          rec.line("VL", item);
          break;
        case kRisIssue:
          rec.line("IS", item);
          break;
        case kRisPages:
          writePages(rec, item);
          break;
        case kRisIssn: {
          const std::size_t open = item.rfind(" (");
          rec.line("SN", open != std::string_view::npos && item.ends_with(')')
                             ? item.substr(0, open)
                             : item);
          break;
        }
        case kRisDoi:
          rec.line("DO", item);
          break;
        case kRisMarkedDoi:
          if (item.ends_with(" [doi]")) rec.line("DO", item.substr(0, item.size() - 6));
          break;
        case kRisAbstract:
          rec.line("AB", item);
          break;
        case kRisKeyword:
          rec.line("KW", item);
          break;
        case kRisAffiliation:
          rec.line("AD", item);
          break;
        case kRisLanguage:
          rec.line("LA", item);
          break;
        case kRisPmid:
          rec.line("AN", item);
          rec.line("UR", "https://pubmed.ncbi.nlm.nih.gov/", item, "/");
          break;
        case kRisAccession:
          rec.line("AN", item);
          break;
        case kRisPmc:
          rec.line("C2", item);
          break;
        case kRisLink: {
          // An item of A+B begins with its tag and ": ".
          const std::size_t colon = item.find(": ");
          std::string_view note = linkNote(tag);
          if (note.empty() && colon != std::string_view::npos) {
            note = linkNote(item.substr(0, colon));
            if (!note.empty()) item.remove_prefix(colon + 2);
          }
          rec.line("N1", note, item);
          break;
        }
        default:
          break;
      }
    });
  }
  if (!db) rec.line("DB", database);
  out.putBytes("ER  - \r\n\r\n");
  if (rec.replaced) t.replacedBytes = true;
}

}  // namespace kirolane
