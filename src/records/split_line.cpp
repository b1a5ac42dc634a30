#include <cstring>

#include "config/id_table.h"
#include "program_limits.h"
#include "records/records.h"
#include "run/fatal.h"

namespace kirolane {

SplitLine splitLine;

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Today's PubMed tags fill columns 1-4 when they have four letters ("PMID- ",
// "STAT- "); shorter ones keep the old layout ("FAU - ", "AU  - ").
bool isFourLetterTag(std::string_view line) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (!isLetter(line[i])) return false;
  }
  return (line[4] == ' ' || line[4] == '-') && line[5] == ' ';
}

}  // namespace

int notTagLine(std::string_view line) {
  const std::size_t n = line.size();
  if (n < kTagLineMin || n > kTagLineMax) return 1;
  if (idTable.pubmed && isFourLetterTag(line)) return 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] != ' ' && !isLetter(line[i])) return 1;
  }
  if (line[3] != ' ' || line[5] != ' ') return 1;
  if (line[4] != ' ' && line[4] != '-') return 1;
  return 0;
}

int lnSplitr(std::string_view line, SplitLine& sl) {
  // A tag line with a letter in column 4 can only be a four-letter tag.
  const std::size_t idLen = (idTable.pubmed && isLetter(line[3])) ? 4 : 3;
  std::memcpy(sl.id, line.data(), idLen);
  sl.id[idLen] = '\0';
  std::string_view text = line.substr(6);
  if (text.size() >= kTextFieldMax) {
    // "lnSplitr", "procsLine", "AppdLnToRef", "appdLnToRef", "fcn WriteRecToFile"
    // are the program's established where-texts; keep them byte for byte.
    fatalError("lnSplitr", "Bad input line.", kExitBadLine);
  }
  // The ID ends at its first blank, unless it begins with one (a continuation).
  if (sl.id[0] != ' ') {
    if (sl.id[1] == ' ') {
      sl.id[1] = '\0';
    } else if (sl.id[2] == ' ') {
      sl.id[2] = '\0';
    }
  }
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  char* out = sl.text;
  for (char c : text) *out++ = (c == '"') ? '\'' : c;
  *out = '\0';
  sl.textLen = text.size();
  return 0;
}

int lookupId(SplitLine& sl) {
  if (sl.id[0] == ' ') {
    return (sl.idIndex >= 1 && sl.idIndex <= idTable.idCount) ? 1 : -1;
  }
  const std::string_view id(sl.id);
  for (int i = 1; i <= idTable.idCount; ++i) {
    if (idTable.ids[static_cast<std::size_t>(i)] == id) {
      sl.idIndex = i;
      return 1;
    }
  }
  sl.idIndex = 0;
  return -1;
}

int procsLine(std::string_view line, SplitLine& sl) {
  if (notTagLine(line) == 1) return -2;
  if (lnSplitr(line, sl) == 1) fatalError("procsLine", "Bad input line.", kExitBadLine);
  return lookupId(sl);
}

}  // namespace kirolane
