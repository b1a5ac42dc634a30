// The ID table: which tags are taken, in which column order, which tag starts a
// reference and what joins two texts of one field. setupIds() fills the global
// `idTable` once, from "kirolane.cfg" (current directory first, then the folder
// named by KIROLANE) or else from the built-in eleven-field table; the rest of the
// program only reads it.
//
// A table that holds an ID of exactly four letters (today's PubMed export tags:
// PMID, STAT, EDAT) is a PubMed table: for that run, four-letter tag lines are
// recognised, a continuation line joins its field with a blank instead of the
// field's separator, and field values have no size limit. Only a configuration
// file can make one; the mode is fixed when the table is set up.
#ifndef KIROLANE_CONFIG_ID_TABLE_H_
#define KIROLANE_CONFIG_ID_TABLE_H_

#include <memory>
#include <string>
#include <vector>

namespace kirolane {

class DosReader;

struct IdTable {
  std::string refId;              // a line with this ID opens a new reference
  std::vector<std::string> ids;   // ids[i]: the ID of field i; ids[0] is "**"
  std::vector<std::string> seps;  // seps[i]: put between two texts of field i
  int idCount = 0;                // fields 1 to idCount are in use
  bool pubmed = false;            // refId or a field ID is exactly four letters
};

/// Owned here; read by the translation run and the record handling.
extern IdTable idTable;

/// Fills idTable from the configuration file when one is found, else with the
/// built-in table. Ends with status 120 if memory runs out while the file is read.
void setupIds();

/// Opens `fileName` in the current directory, else in the folder named by the
/// environment variable that is `stem` in upper case. Returns nullptr when neither
/// is a readable file.
std::unique_ptr<DosReader> openCfgFile(const char* stem, const char* fileName);

/// Reads the stream to its end (or a read error) into idTable, replacing all of it.
/// Returns 0. Fatal "readCfgFile" / "Memory Allocation Error" / 120.
int readCfgFile(DosReader& in);

/// Installs the built-in table.
void useBuiltinIds();

}  // namespace kirolane

#endif  // KIROLANE_CONFIG_ID_TABLE_H_
