// The ID table as a value: which tags a translation takes, in which column order,
// which tag starts a reference and what joins two texts of one column. A table is
// immutable once made; copies share it, and so may translations on several
// threads at once.
#ifndef KIROLANE_TABLE_H_
#define KIROLANE_TABLE_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kirolane/error.h"

namespace kirolane {

struct IdTable;  // the library's own form of a table

/// The shape of a column's value.
enum class ColumnKind {
  kText,       // one text
  kList,       // a list of items (authors, MeSH terms, article IDs)
  kPerAuthor,  // one list of items per author (author_affiliations)
};

struct Column {
  std::string name;  // its name in a header row and a JSON Lines key
  ColumnKind kind = ColumnKind::kText;

  bool operator==(const Column&) const = default;
};

class Table {
 public:
  /// The built-in table called `name`: "medline" (the eleven-field table) or
  /// "pubmed" (today's PubMed export); nullopt for any other name.
  static std::optional<Table> builtin(std::string_view name);
  /// The names builtin() knows, in the order the command line's -t lists them.
  static std::vector<std::string> builtinNames();
  /// The table a configuration file with these bytes gives. Throws Error
  /// ("readCfgFile" / "Memory Allocation Error" / 120).
  static Table fromConfig(std::string_view bytes);
  /// The table of the configuration file `path`. Throws Error ("openCfgFile" /
  /// "cannot open configuration file" / 10, with the path as its input).
  static Table fromFile(const std::string& path);

  /// The columns, in output order.
  const std::vector<Column>& columns() const { return columns_; }
  /// True for a PubMed table (one with a tag of four letters).
  bool pubmed() const;

  bool operator==(const Table& other) const { return table_ == other.table_; }

 private:
  friend struct LibraryAccess;  // the library's own use of its form
  explicit Table(std::shared_ptr<const IdTable> table);

  std::shared_ptr<const IdTable> table_;
  std::vector<Column> columns_;
};

}  // namespace kirolane

#endif  // KIROLANE_TABLE_H_
