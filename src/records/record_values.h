// A complete reference as values instead of a line: each column its text, its
// list of items or its items per author, found as the JSON Lines writer finds
// them (by the pieces the ref array noted, records/ref_array.h), so that the
// values and a JSON Lines line of one reference hold the same texts.
//
// Layer: records, above config. Reads the ref array of the translation it is
// handed and its table. Owns no state. No fatal status (std::bad_alloc passes).
#ifndef KIROLANE_RECORDS_RECORD_VALUES_H_
#define KIROLANE_RECORDS_RECORD_VALUES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kirolane {

struct IdTable;
struct Translation;

/// The shape of a column's value.
enum class ColumnShape {
  kText,       // one text
  kList,       // the items of a list column (IdTable::lists)
  kPerAuthor,  // a per-author column (X@Y): one list of items per author
};

/// The shape of column `i` (1 to idCount) of `table`.
ColumnShape columnShape(const IdTable& table, std::size_t i);

/// Column i's value of t.ref as one text, as a JSON Lines string holds it.
std::string_view columnText(const Translation& t, std::size_t i);

/// Column i's items of t.ref (a translation that notes pieces), into `items`
/// (emptied first): an old table's continuation line carries on its item after
/// one blank, as JSON Lines writes it.
void columnItems(const Translation& t, std::size_t i, std::vector<std::string>& items);

/// Column i's items of t.ref per author, into `authors` (emptied first).
void columnAuthors(const Translation& t, std::size_t i,
                   std::vector<std::vector<std::string>>& authors);

/// The same items without a string each: appended one after another to `bytes`,
/// each item's end (its offset in `bytes` past its last byte) appended to `ends`.
/// appendColumnItems returns the number of items, as columnItems finds them.
/// appendColumnAuthors appends per author its number of items, then their ends,
/// and returns the number of authors.
std::size_t appendColumnItems(const Translation& t, std::size_t i, std::string& bytes,
                              std::vector<std::size_t>& ends);
std::size_t appendColumnAuthors(const Translation& t, std::size_t i, std::string& bytes,
                                std::vector<std::size_t>& ends);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORD_VALUES_H_
