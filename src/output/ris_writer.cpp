#include "output/ris_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/reports.h"
#include "config/id_table.h"
#include "output/text_escapes.h"
#include "platform/text_writer.h"
#include "records/continuation_join.h"
#include "records/ref_array.h"
#include "records/translation.h"

namespace kirolane {

using RisState = RisWriter::State;

namespace {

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

// Makes s.columns of `table`. Fatal 120 when memory runs out.
void makeRisColumns(const IdTable& table, RisState& s) {
  try {
    s.columns.clear();
    for (int i = 1; i <= table.idCount; ++i) {
      const RisKind kind = risKindOf(table.ids[static_cast<std::size_t>(i)]);
      if (kind != kRisNone) s.columns.emplace_back(i, kind);
    }
    std::stable_sort(s.columns.begin(), s.columns.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    s.seen.reserve(64);
    s.ready = true;
  } catch (const std::bad_alloc&) {
    fatalError(kFieldNoMemory);
  }
}

// Calls `take` with each item of column `field` of t.ref that holds text, with
// `many` (a RIS tag that takes one line per item): the items where they ended, as
// JSON Lines finds a list column's (an old table's continuation pieces joined to
// theirs with a blank); else the column's value whole.
template <typename Take>
void forEachItem(const Translation& t, RisState& s, std::size_t field, bool many, Take take) {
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
      s.item.assign(item);
      for (++k; k < pieces.size() && pieces[k].kind == ValuePiece::kJoin; ++k) {
        const std::string_view more =
            value.substr(pieces[k].begin, pieces[k].end - pieces[k].begin);
        if (continuationJoin(more.size(), !s.item.empty(), false) == Join::kBlank) {
          s.item.push_back(' ');
        }
        s.item.append(more);
      }
      --k;
      item = s.item;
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
  RisState& s;
  DosWriter& out;
  bool replaced = false;

  // Writes the line "TAG  - " + a + b + c, unless the record holds it already.
  void line(std::string_view tag, std::string_view a, std::string_view b = {},
            std::string_view c = {}) {
    const std::uint64_t h = lineHash(tag, a, b, c);
    if (std::find(s.seen.begin(), s.seen.end(), h) != s.seen.end()) return;
    s.seen.push_back(h);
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
std::string_view risType(const Translation& t, RisState& s) {
  std::string_view type = "JOUR";
  for (const auto& [field, kind] : s.columns) {
    if (kind != kRisType) continue;
    forEachItem(t, s, static_cast<std::size_t>(field), true, [&](std::string_view item) {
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

void RisWriter::header(const IdTable& table, Quotes quotes) {
  static_cast<void>(table);  // RIS has no header row: each line has its tag
  static_cast<void>(quotes);
}

void RisWriter::reference(Translation& t) {
  RisState& s = state_;
  if (!s.ready) makeRisColumns(t.table, s);
  s.seen.clear();  // keeps its buffer
  RisRecord rec{s, out_};
  rec.line("TY", risType(t, s));
  bool fullAuthors = false;  // an FAU column holds an author
  bool db = false;
  const std::string_view database = t.table.pubmed ? "PubMed" : "MEDLINE";
  for (const std::pair<int, int>& column : s.columns) {
    const std::size_t f = static_cast<std::size_t>(column.first);
    const int kind = column.second;  // a plain value: a lambda takes it
    if (kind == kRisLink && !db) {
      rec.line("DB", database);
      db = true;
    }
    const std::string_view tag = t.table.ids[f];
    forEachItem(t, s, f, risTakesItems(static_cast<RisKind>(kind)), [&](std::string_view item) {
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
  out_.putBytes("ER  - \r\n\r\n");
  if (rec.replaced) t.replacedBytes = true;
  checkWritten();
}

}  // namespace kirolane
