// The ID table: which tags are taken, in which column order, which tag starts a
// reference and what joins two texts of one field.
//
// Layer: config, above platform and base. Makes ID tables as values: only this
// module builds one (setupIds, from "kirolane.cfg" in the current directory, then
// in the folder named by KIROLANE; setupIdsFromFile, a file the run names;
// builtinTable, a built-in table), and every other module reads it through a
// const reference, so its key index always fits it. Owns no shared state.
// Fatal: "readCfgFile", "setupIds" / "Memory Allocation Error" / 120, "openCfgFile"
// / "cannot open configuration file" / 10.
//
// A table that holds an ID of exactly four letters (today's PubMed export tags:
// PMID, STAT, EDAT) is a PubMed table: for that run, four-letter tag lines are
// recognised, a line is taken whole whatever its length, a continuation line joins
// its field with one blank instead of the field's separator, and field values have
// no size limit (records/ applies these rules). A configuration file or the
// built-in PubMed table makes one; the mode is fixed when the table is set up.
//
// Besides a plain tag, a column's ID may be written
//   TAG[q] or TAG(q)  the items of TAG whose text ends with " [q]" or " (q)",
//                     without that ending (AID[doi], IS(Linking));
//   X@Y               one item per Y line of the reference: the X items after it,
//                     up to the next Y line, joined by " | " (AD@FAU); a column
//                     separator other than " | " lets its cells split back; with
//                     Y = FAU, a reference without an FAU line (older records
//                     have only AU) goes by its AU lines instead;
//   A+B               the items of tags A and B (any number, two or more), in the
//                     reference's order, each written after its tag and ": "
//                     (RIN+ROF: "RIN: Lancet. 2020;395:1820. PMID: 32479829");
//   TAG:N             the first N characters (1 to 99) of each item of TAG
//                     (DP:4: the year of the publication date);
// where TAG, A, B, X and Y are tags of one to four letters (a four-letter one
// makes a PubMed table). The items of A+B and TAG:N are taken as the qualifier
// columns' are: a QualifiedColumn with an empty ending and a prefix or a length.
// A tag that such a column takes is "routed": its lines are looked up as
// routes[r] (index idCount + 1 + r) instead of as its plain column, and the route
// names every column that takes them.
#ifndef KIROLANE_CONFIG_ID_TABLE_H_
#define KIROLANE_CONFIG_ID_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kirolane {

class DosReader;

/// A lookup index over the IDs of a table, so that finding a line's ID takes one
/// hash probe or two instead of a comparison with every field's ID. An ID of one to
/// four bytes without a zero byte is packed into a 32-bit key (its bytes in memory
/// order, zero bytes after them); the index maps a key to the FIRST field index
/// that holds it, as the comparison in table order would find. IDs that cannot be
/// packed (empty, longer than four bytes, holding a zero byte) are not in the index:
/// no packed ID can equal them.
class IdKeyIndex {
 public:
  /// Packs `id` into `*key`. Returns false when the ID cannot be packed.
  static bool keyOf(std::string_view id, std::uint32_t* key);

  /// Indexes ids[1] onwards (ids[0] is never looked up). A default index is empty.
  void build(const std::vector<std::string>& ids);

  /// The first field index whose ID has the key `key`, 0 when there is none.
  int find(std::uint32_t key) const {
    for (std::size_t s = slotOf(key);; s = (s + 1) & mask_) {
      if (slots_[s].key == key) return slots_[s].index;
      if (slots_[s].key == 0) return 0;  // no packed ID has the key 0
    }
  }

 private:
  struct Slot {
    std::uint32_t key = 0;  // 0: empty
    int index = 0;
  };
  std::size_t slotOf(std::uint32_t key) const {
    // Fibonacci hashing: the top bits of the product spread short keys well.
    return static_cast<std::size_t>((key * 0x9E3779B1u) >> shift_) & mask_;
  }

  // Open addressing, at most half full; a default index is one empty slot, which
  // every key reaches.
  std::vector<Slot> slots_ = std::vector<Slot>(1);
  std::size_t mask_ = 0;
  unsigned shift_ = 31;
};

/// A column that takes the items of a tag that end with a qualifier.
struct QualifiedColumn {
  int field = 0;         // the column
  std::string ending;    // " [doi]": what an item must end with; removed from it
  std::string prefix;    // "RIN: ": written before the item (A+B), else empty
  std::size_t keep = 0;  // TAG:N: the item's first N characters; 0: all of it
};

/// How the lines of a routed tag are taken.
struct TagRoute {
  std::string tag;
  int plainField = 0;  // the tag's plain column, 0 when it has none
  std::vector<QualifiedColumn> qualified;
  std::vector<int> itemOfAuthorCols;         // per-author columns (indices into
                                             // authorFields) whose X is this tag
  std::vector<int> authorOfAuthorCols;       // per-author columns whose Y is this tag
  std::vector<int> spareAuthorOfAuthorCols;  // per-author columns whose Y is FAU, this
                                             // tag being AU: their authors in a
                                             // reference without an FAU line
  /// True when the tag's items are held until they end (they go to a qualifier
  /// or per-author column).
  bool holdsItems() const { return !qualified.empty() || !itemOfAuthorCols.empty(); }
};

struct IdTable {
  std::string refId;               // a line with this ID opens a new reference
  std::vector<std::string> ids;    // ids[i]: the ID of field i; ids[0] is "**"
  std::vector<std::string> seps;   // seps[i]: put between two texts of field i
  std::vector<std::string> names;  // names[i]: the column's name, empty for none
  int idCount = 0;                 // fields 1 to idCount are in use
  // lists[i]: column i holds a list of items (a JSON array in JSON Lines), not one
  // text. The built-in tables name their list columns; in a configuration file a
  // column is one when its separator is other than a single blank. A per-author
  // column (X@Y) is always one, of one list per author.
  std::vector<bool> lists;
  bool pubmed = false;  // refId or a column's tag is exactly four letters
  // The rest is derived from the fields when the table is set up (useBuiltinIds,
  // usePubmedIds, readCfgFile); a default table has none of it.
  std::vector<TagRoute> routes;   // routes[r]: the tag looked up as idCount + 1 + r
  std::vector<int> authorFields;  // the per-author (X@Y) columns, in table order
  int lookupCount = 0;            // idCount + routes.size(): the largest index found
  bool sepsHoldLineFeed = false;  // a separator of fields 1 to idCount has a line feed
  // ids with the plain columns of routed tags and the columns that are no plain
  // tag left empty, then the routed tags: what the key index and lookups go by.
  std::vector<std::string> lookupIds;
  IdKeyIndex keyIndex;
  // The tags the format of the table's inputs defines that the table leaves out
  // on purpose: a line with one of them is no news, and raises no notice 3 (a
  // PubMed table, built in or read from a configuration file: the tags of the
  // PubMed format; none for an old table, which lists what it takes). Index 1
  // on: the tags, as keyIndex keys them (index 0 unused).
  std::vector<std::string> formatTags;
  IdKeyIndex formatIndex;
};

/// What a column's ID asks for (see the forms above).
struct ColumnId {
  enum Kind { kPlain, kQualified, kPerAuthor, kJoined, kLeading } kind = kPlain;
  std::string_view tag;                  // the plain ID, the TAG of TAG[q] and TAG:N, the X of
                                         // X@Y, the first tag of A+B
  std::string_view byTag;                // the Y of X@Y
  std::string ending;                    // " [q]" or " (q)" for TAG[q], TAG(q)
  std::vector<std::string_view> joined;  // the tags of A+B
  std::size_t keep = 0;                  // the N of TAG:N
};

/// The form of the column ID `id`; its views point into `id`.
ColumnId parseColumnId(std::string_view id);

/// The built-in table: the PubMed table (a reference starts at PMID; its columns
/// are those of examples/pubmed.cfg, named as screening and bibliometrics tools
/// name them: pmid, title, abstract, authors, ..., doi, issn_linking,
/// author_affiliations, then the columns added later at the end: pmc, ...,
/// year), or else the eleven-field one. Their list columns: the authors (both
/// forms), affiliations, location and article IDs, MeSH terms, keywords,
/// publication types, languages, the affiliations and ORCIDs by author, group
/// authors, grants and the retraction, erratum and comment links of the PubMed
/// table; AU, MH and PT of the eleven-field one. Fatal "setupIds" /
/// "Memory Allocation Error" / 120.
IdTable builtinIds(bool pubmed);

/// The built-in table called `name` ("medline": the eleven-field table,
/// "pubmed": the PubMed table); nullopt when there is none of that name.
std::optional<IdTable> builtinTable(std::string_view name);
/// The names builtinTable knows.
inline constexpr std::string_view kBuiltinTableNames[] = {"medline", "pubmed"};

/// The table of the configuration file "kirolane.cfg" in the current directory,
/// else in the folder named by the environment variable KIROLANE; nullopt when
/// neither is a readable file (the run then takes a built-in table). Fatal as
/// readCfgFile, and "setupIds" / "Memory Allocation Error" / 120.
std::optional<IdTable> setupIds();

/// Reads the stream to its end (or a read error) into a table of its own.
/// Fatal "readCfgFile" / "Memory Allocation Error" / 120.
IdTable readCfgFile(DosReader& in);

/// The table of the configuration file `path`; nothing is searched.
/// Fatal "openCfgFile" / "cannot open configuration file" / 10 when it cannot be
/// opened or is a directory; as readCfgFile.
IdTable setupIdsFromFile(const std::string& path);

/// The name of column `i` (1 to idCount) of `table` in a header row: names[i]
/// when the table gives one, else the field's ID.
std::string_view columnName(const IdTable& table, int i);

}  // namespace kirolane

#endif  // KIROLANE_CONFIG_ID_TABLE_H_
