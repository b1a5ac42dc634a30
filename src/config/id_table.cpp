#include "config/id_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "base/program_limits.h"
#include "base/quote_kernels.h"
#include "base/reports.h"
#include "platform/line_reader.h"

namespace kirolane {

namespace {

struct BuiltinField {
  const char* id;
  const char* sep;
  const char* name = "";
  bool list = false;  // a list column (IdTable::lists)
};

constexpr bool kList = true;

// The eleven MEDLINE fields taken when there is no configuration file.
constexpr BuiltinField kBuiltin[] = {
    // clang-format off
    {"**", " "}, {"UI", " "}, {"AU", ", ", "", kList}, {"TI", " "}, {"RF", " "}, {"CM", " "},
    {"AD", " "}, {"AB", " "}, {"MH", "; ", "", kList}, {"PT", "; ", "", kList}, {"LA", " "},
    {"SO", " "},
    // clang-format on
};

// The built-in PubMed table: the columns of examples/pubmed.cfg in their order,
// then the DOI (from the article IDs, which hold it whenever the location ID
// does), the linking ISSN and the affiliations author by author. The names are
// the ones screening and bibliometrics tools look for.
//
// Each list column's separator is one that its tag's text does not hold, so that
// a cell splits back into its items: "; " for names, identifiers and controlled
// terms; " | " for the affiliations, since one AD line often names several
// institutions separated by "; " (records before 2014 have one AD line, for the
// whole paper) or wraps after a ";" that precedes an e-mail address. The
// affiliations author by author put " || " between two authors and, inside one
// author, the " | " of every X@Y column.
constexpr const char* kPubmedRefId = "PMID";

// The tags of the PubMed format ("MEDLINE" display), which an export may hold: those
// of NLM's "MEDLINE/PubMed Data Element (Field) Descriptions" (nlm.nih.gov, bsd/mms/
// medlineelements.html), the comments and corrections among them, and the tags seen
// in real exports. The built-in PubMed table takes some of them as columns; a line
// with any other of them is dropped without a notice.
constexpr const char* kPubmedFormatTags[] = {
    "AB",   "AD",   "AID",  "AU",   "AUID", "BTI",  "CI",   "CIN",  "CN",   "COIS", "CON",  "CP",
    "CRDT", "CRF",  "CRI",  "CTDT", "CTI",  "DA",   "DCOM", "DDIN", "DEP",  "DP",   "DRIN", "ECF",
    "ECI",  "ED",   "EDAT", "EFR",  "EIN",  "EN",   "ERF",  "ERI",  "FAU",  "FED",  "FIR",  "FPS",
    "GN",   "GR",   "GS",   "IP",   "IR",   "IRAD", "IS",   "ISBN", "JID",  "JT",   "LA",   "LID",
    "LR",   "MH",   "MHDA", "MID",  "NM",   "OAB",  "OABL", "OCI",  "OID",  "ORI",  "OT",   "OTO",
    "OWN",  "PB",   "PG",   "PHST", "PL",   "PMC",  "PMCR", "PMID", "PRIN", "PROF", "PS",   "PST",
    "PT",   "PUBM", "RF",   "RIN",  "RN",   "ROF",  "RPF",  "RPI",  "RRF",  "RRI",  "SB",   "SFM",
    "SI",   "SO",   "SPIN", "STAT", "TA",   "TI",   "TT",   "UIN",  "UOF",  "VI",   "VTI",
};
constexpr BuiltinField kPubmed[] = {
    {"**", " "},
    {"PMID", " ", "pmid"},
    {"TI", " ", "title"},
    {"AB", " ", "abstract"},
    {"FAU", "; ", "authors_full", kList},
    {"AU", "; ", "authors", kList},
    {"AD", " | ", "affiliations", kList},
    {"DP", " ", "publication_date"},
    {"TA", " ", "journal_abbrev"},
    {"JT", " ", "journal"},
    {"VI", " ", "volume"},
    {"IP", " ", "issue"},
    {"PG", " ", "pages"},
    {"LID", "; ", "location_ids", kList},
    {"AID", "; ", "article_ids", kList},
    {"MH", "; ", "mesh_terms", kList},
    {"OT", "; ", "keywords", kList},
    {"PT", "; ", "publication_types", kList},
    {"LA", "; ", "language", kList},
    {"SO", " ", "source"},
    {"AID[doi]", "; ", "doi"},
    {"IS(Linking)", "; ", "issn_linking"},
    {"AD@FAU", " || ", "author_affiliations", kList},
    // The columns added later, at the end so that a script that reads the columns
    // by position keeps working.
    {"PMC", " ", "pmc"},
    {"CN", "; ", "group_authors", kList},
    {"AUID@FAU", " || ", "author_orcids", kList},
    {"GR", " | ", "grants", kList},
    {"DEP", " ", "date_electronic"},
    {"EDAT", " ", "date_entrez"},
    {"IS(Print)", "; ", "issn_print"},
    {"IS(Electronic)", "; ", "issn_electronic"},
    {"COIS", " ", "conflict_of_interest"},
    {"RIN+ROF", " | ", "retractions", kList},
    {"EIN+EFR", " | ", "errata", kList},
    {"CIN+CON", " | ", "comments", kList},
    {"DP:4", " ", "year"},
};

constexpr std::string_view kWordEnds = "\t\n ";

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isFourLetterId(std::string_view id) {
  if (id.size() != 4) return false;
  for (char c : id) {
    if (!isLetter(c)) return false;
  }
  return true;
}

// A tag that a qualifier or per-author column can name: one to four letters, as
// the tags of input lines are.
bool isTag(std::string_view id) {
  if (id.empty() || id.size() > 4) return false;
  for (char c : id) {
    if (!isLetter(c)) return false;
  }
  return true;
}

// A+B...: two tags or more joined by '+'; false (and `out` untouched) otherwise.
bool parseJoined(std::string_view id, ColumnId& out) {
  std::vector<std::string_view> tags;
  for (std::size_t from = 0;;) {
    const std::size_t plus = id.find('+', from);
    const std::string_view tag =
        id.substr(from, plus == std::string_view::npos ? plus : plus - from);
    if (!isTag(tag)) return false;
    tags.push_back(tag);
    if (plus == std::string_view::npos) break;
    from = plus + 1;
  }
  if (tags.size() < 2) return false;
  out.kind = ColumnId::kJoined;
  out.tag = tags.front();
  out.joined = std::move(tags);
  return true;
}

// TAG:N, N of one or two digits and not 0; false (and `out` untouched) otherwise.
bool parseLeading(std::string_view id, ColumnId& out) {
  const std::size_t colon = id.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view tag = id.substr(0, colon);
  const std::string_view n = id.substr(colon + 1);
  if (!isTag(tag) || n.empty() || n.size() > 2) return false;
  std::size_t keep = 0;
  for (const char c : n) {
    if (c < '0' || c > '9') return false;
    keep = keep * 10 + static_cast<std::size_t>(c - '0');
  }
  if (keep == 0) return false;
  out.kind = ColumnId::kLeading;
  out.tag = tag;
  out.keep = keep;
  return true;
}

}  // namespace

// TAG[q] and TAG(q) need a tag, an opening bracket, a qualifier of one character
// or more and the closing bracket as the last character; X@Y needs two tags. Any
// other ID is a plain one (and may never match a line).
ColumnId parseColumnId(std::string_view id) {
  ColumnId out;
  out.tag = id;
  if (parseJoined(id, out) || parseLeading(id, out)) return out;
  if (const std::size_t at = id.find('@'); at != std::string_view::npos) {
    const std::string_view x = id.substr(0, at);
    const std::string_view y = id.substr(at + 1);
    if (isTag(x) && isTag(y)) {
      out.kind = ColumnId::kPerAuthor;
      out.tag = x;
      out.byTag = y;
    }
    return out;
  }
  if (id.size() < 4) return out;
  const char close = id.back();
  const char open = close == ']' ? '[' : (close == ')' ? '(' : '\0');
  if (open == '\0') return out;
  const std::size_t at = id.find(open);
  if (at == std::string_view::npos || at + 2 >= id.size()) return out;
  const std::string_view tag = id.substr(0, at);
  if (!isTag(tag)) return out;
  out.kind = ColumnId::kQualified;
  out.tag = tag;
  out.ending = std::string(" ") + std::string(id.substr(at));
  return out;
}

namespace {

// The route of `tag` in `t`, made when it is first asked for.
TagRoute& routeOf(IdTable& t, std::string_view tag) {
  for (TagRoute& r : t.routes) {
    if (r.tag == tag) return r;
  }
  t.routes.emplace_back();
  t.routes.back().tag = tag;
  return t.routes.back();
}

// Derives the PubMed mode, the routes and the key index from the fields. A column
// whose ID repeats an earlier column's stays empty, as a repeated plain ID does.
// The tags of PubMed's format, which the table leaves out on purpose where it
// has no column for them (IdTable::formatTags).
void takePubmedFormatTags(IdTable& t) {
  t.formatTags.assign(1, "");
  for (const char* tag : kPubmedFormatTags) t.formatTags.emplace_back(tag);
  t.formatIndex.build(t.formatTags);
}

void finishTable(IdTable& t) {
  const std::size_t count = static_cast<std::size_t>(t.idCount);
  t.names.resize(count + 1);
  t.lists.resize(count + 1);
  t.pubmed = isFourLetterId(t.refId);
  std::vector<ColumnId> cols(count + 1);
  for (std::size_t i = 1; i <= count; ++i) {
    cols[i] = parseColumnId(t.ids[i]);
    t.pubmed = t.pubmed || isFourLetterId(cols[i].tag) || isFourLetterId(cols[i].byTag);
    for (const std::string_view tag : cols[i].joined) t.pubmed = t.pubmed || isFourLetterId(tag);
  }
  for (std::size_t i = 1; i <= count; ++i) {
    const ColumnId& c = cols[i];
    bool repeated = false;
    for (std::size_t j = 1; j < i && !repeated; ++j) repeated = t.ids[j] == t.ids[i];
    // A repeated per-author column keeps its shape: an empty list of authors.
    if (c.kind == ColumnId::kPerAuthor) t.lists[i] = true;
    if (repeated || c.kind == ColumnId::kPlain) continue;
    const int field = static_cast<int>(i);
    if (c.kind == ColumnId::kQualified) {
      routeOf(t, c.tag).qualified.push_back(QualifiedColumn{field, c.ending, "", 0});
    } else if (c.kind == ColumnId::kLeading) {
      routeOf(t, c.tag).qualified.push_back(QualifiedColumn{field, "", "", c.keep});
    } else if (c.kind == ColumnId::kJoined) {
      for (const std::string_view tag : c.joined) {
        bool again = false;  // RIN+RIN+ROF takes an RIN item once
        for (const QualifiedColumn& q : routeOf(t, tag).qualified)
          again = again || q.field == field;
        if (!again) {
          routeOf(t, tag).qualified.push_back(
              QualifiedColumn{field, "", std::string(tag) + ": ", 0});
        }
      }
    } else {
      const int col = static_cast<int>(t.authorFields.size());
      t.authorFields.push_back(field);
      routeOf(t, c.tag).itemOfAuthorCols.push_back(col);
      routeOf(t, c.byTag).authorOfAuthorCols.push_back(col);
      if (c.byTag == "FAU") routeOf(t, "AU").spareAuthorOfAuthorCols.push_back(col);
    }
  }
  t.lookupIds = t.ids;
  for (std::size_t i = 1; i <= count; ++i) {
    if (cols[i].kind != ColumnId::kPlain) {
      t.lookupIds[i].clear();
      continue;
    }
    for (TagRoute& r : t.routes) {
      if (r.tag != t.ids[i]) continue;
      if (r.plainField == 0) r.plainField = static_cast<int>(i);
      t.lookupIds[i].clear();
    }
  }
  for (const TagRoute& r : t.routes) t.lookupIds.push_back(r.tag);
  t.lookupCount = t.idCount + static_cast<int>(t.routes.size());
  for (std::size_t i = 1; i <= count; ++i) {
    t.sepsHoldLineFeed = t.sepsHoldLineFeed || t.seps[i].find('\n') != std::string::npos;
  }
  t.keyIndex.build(t.lookupIds);
}

IdTable builtin(const char* refId, const BuiltinField* fields, std::size_t n) {
  IdTable t;
  t.refId = refId;
  for (std::size_t i = 0; i < n; ++i) {
    t.ids.emplace_back(fields[i].id);
    t.seps.emplace_back(fields[i].sep);
    t.names.emplace_back(fields[i].name);
    t.lists.push_back(fields[i].list);
  }
  t.idCount = static_cast<int>(n) - 1;
  finishTable(t);
  return t;
}

// Opens `path` for reading as a configuration file; a folder is not one.
std::unique_ptr<DosReader> openReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int why = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = why;
    return nullptr;
  }
  return std::make_unique<DosReader>(fd);
}

// One configuration line cut into its first word, the piece after it and the
// column's name after the piece's closing quote.
struct CfgLine {
  bool hasWord = false;
  bool hasPiece = false;
  std::string_view word;
  std::string_view piece;
  std::string_view name;  // blanks, tabs, line feeds and quotes at its ends dropped
};

// The word ends at the first tab, line feed or blank, which is consumed; the piece
// skips the double quotes at its start and runs to the next double quote or to the
// end of the line, line feed included; what follows that quote is the name.
CfgLine splitCfgLine(std::string_view line) {
  CfgLine out;
  const std::size_t start = line.find_first_not_of(kWordEnds);
  if (start == std::string_view::npos) return out;
  out.hasWord = true;
  const std::size_t stop = line.find_first_of(kWordEnds, start);
  if (stop == std::string_view::npos) {
    out.word = line.substr(start);
    return out;  // the word ran to the end of the line: no piece
  }
  out.word = line.substr(start, stop - start);
  std::string_view rest = line.substr(stop + 1);
  const std::size_t open = rest.find_first_not_of('"');
  if (open == std::string_view::npos) return out;
  rest = rest.substr(open);
  out.hasPiece = true;
  const std::size_t close = rest.find('"');
  out.piece = rest.substr(0, close);
  if (close != std::string_view::npos) {
    constexpr std::string_view kNameEnds = "\t\n \"";
    std::string_view name = rest.substr(close + 1);
    const std::size_t first = name.find_first_not_of(kNameEnds);
    if (first != std::string_view::npos) {
      name = name.substr(first);
      out.name = name.substr(0, name.find_last_not_of(kNameEnds) + 1);
    }
  }
  return out;
}

IdTable readCfgLines(DosReader& in) {
  IdTable idTable;
  std::string_view raw;
  int i = 0;
  while (in.readLine(kCfgReadMax, &raw)) {
    const CfgLine line = splitCfgLine(asCString(raw));
    if (i == 0) {
      // The first line, whatever it holds, names the record-start ID.
      idTable.refId.assign(line.word);
      idTable.ids.assign(1, "**");
      idTable.seps.assign(1, " ");
      idTable.names.assign(1, "");
      idTable.lists.assign(1, false);
      i = 1;
      continue;
    }
    if (!line.hasWord) continue;  // blank lines use up no field index
    idTable.ids.emplace_back(line.word);
    idTable.seps.emplace_back(line.hasPiece ? line.piece : std::string_view(" "));
    idTable.lists.push_back(idTable.seps.back() != " ");
    // A name never holds a double quote: a header row writes it between two.
    std::string& name = idTable.names.emplace_back(line.name);
    copyText<false>(name.data(), name.data(), name.size());  // in place
    idTable.idCount = i;
    ++i;
  }
  finishTable(idTable);
  // A PubMed table knows the tags of PubMed's format, whichever way it came.
  if (idTable.pubmed) takePubmedFormatTags(idTable);
  return idTable;
}

}  // namespace

// ---- IdKeyIndex ----

bool IdKeyIndex::keyOf(std::string_view id, std::uint32_t* key) {
  if (id.empty() || id.size() > 4 || id.find('\0') != std::string_view::npos) return false;
  // The bytes as lookupId loads them: the four bytes of a zero-padded ID in memory
  // order.
  char bytes[4] = {};
  std::memcpy(bytes, id.data(), id.size());
  std::memcpy(key, bytes, sizeof bytes);
  return true;
}

void IdKeyIndex::build(const std::vector<std::string>& ids) {
  std::size_t size = 16;
  while (size < 2 * ids.size()) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  shift_ = 32;
  for (std::size_t s = size; s > 1; s /= 2) --shift_;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    std::uint32_t key = 0;
    if (!keyOf(ids[i], &key)) continue;
    std::size_t s = slotOf(key);
    while (slots_[s].key != 0 && slots_[s].key != key) s = (s + 1) & mask_;
    // A repeated ID keeps the index of its first entry.
    if (slots_[s].key == 0) slots_[s] = Slot{key, static_cast<int>(i)};
  }
}

// ---- the table ----

namespace {

// Opens `fileName` in the current directory, else in the folder named by the
// environment variable that is `stem` in upper case. Returns nullptr when neither
// is a readable file.
std::unique_ptr<DosReader> openCfgFile(const char* stem, const char* fileName) {
  if (auto here = openReadable(fileName)) return here;
  std::string var(stem);
  for (char& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* dir = std::getenv(var.c_str());
  if (dir == nullptr) return nullptr;
  return openReadable(std::string(dir) + '/' + fileName);
}

}  // namespace

IdTable builtinIds(bool pubmed) {
  try {
    if (!pubmed) return builtin("UI", kBuiltin, std::size(kBuiltin));
    IdTable t = builtin(kPubmedRefId, kPubmed, std::size(kPubmed));
    takePubmedFormatTags(t);
    return t;
  } catch (const std::bad_alloc&) {
    fatalError(kSetupNoMemory);
  }
}

std::optional<IdTable> builtinTable(std::string_view name) {
  if (name == "medline") return builtinIds(false);
  if (name == "pubmed") return builtinIds(true);
  return std::nullopt;
}

IdTable readCfgFile(DosReader& in) {
  try {
    return readCfgLines(in);
  } catch (const std::bad_alloc&) {
    fatalError(kCfgNoMemory);
  }
}

IdTable setupIdsFromFile(const std::string& path) {
  auto cfg = openReadable(path);
  if (!cfg) {
    FatalError report = kCannotOpenCfg;
    report.file = path.c_str();
    report.reason = errno;
    fatalError(report);
  }
  return readCfgFile(*cfg);
}

std::string_view columnName(const IdTable& t, int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  if (k < t.names.size() && !t.names[k].empty()) return t.names[k];
  return t.ids[k];
}

std::optional<IdTable> setupIds() {
  std::unique_ptr<DosReader> cfg;
  try {
    cfg = openCfgFile("kirolane", "kirolane.cfg");
  } catch (const std::bad_alloc&) {
    fatalError(kSetupNoMemory);
  }
  if (!cfg) return std::nullopt;
  return readCfgFile(*cfg);
}

}  // namespace kirolane
