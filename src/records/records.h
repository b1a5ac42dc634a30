// Record translation: classifies and splits each input line, gathers one
// reference's field values and writes a finished reference as one output line.
// Owns the global `splitLine` (the line being handled, which keeps the last tag
// line while skipped lines pass) and the ref array `ref`; reads idTable.
//
// Input line: ID in columns 1-3 (letters and blanks), a blank, a dash or blank, a
// blank, the text from column 7; 7 to 100 characters with the line feed. A line
// whose first six columns are blank continues the field of the last tag line.
// With a PubMed table (idTable.pubmed) an ID of four letters in columns 1-4 is
// accepted as well ("PMID- 123"), a continuation line joins its field with one
// blank, and field values are not limited in size.
// Output line: the values of fields 1 to idCount, each in double quotes, separated
// by commas, then a line end.
#ifndef KIROLANE_RECORDS_RECORDS_H_
#define KIROLANE_RECORDS_RECORDS_H_

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kirolane {

class DosWriter;

struct SplitLine {
  char id[5];      // up to 3 characters (4 in a PubMed table); a continuation
                   // line keeps its 3 blanks
  char text[100];  // at most 92 characters, line feed removed, '"' made '\''
  std::size_t textLen;
  int idIndex;  // field of the line, 0 when its ID is not in the table
};

/// Owned here, all zero at start; filled only for tag lines.
extern SplitLine splitLine;

/// One field's value: a byte string that keeps its buffer from one reference to the
/// next. A line's text is added with one fixed-size copy (see appendText), so the
/// buffer always has room for a whole text field past the value.
class FieldValue {
 public:
  FieldValue() = default;
  FieldValue(const FieldValue& other) { *this = other.view(); }
  FieldValue& operator=(const FieldValue& other) {
    return this == &other ? *this : *this = other.view();
  }
  FieldValue(FieldValue&&) noexcept = default;
  FieldValue& operator=(FieldValue&&) noexcept = default;
  FieldValue& operator=(std::string_view text);

  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {buf_ ? buf_.get() : "", len_}; }
  void clear() { len_ = 0; }

  /// Adds bytes. Throws std::bad_alloc when memory runs out.
  void append(std::string_view bytes);
  void push_back(char c);
  /// Adds the first `n` bytes of a line's text field (n < its size): the whole
  /// field is copied, which compiles to a few moves instead of a call.
  void appendText(const char (&text)[100], std::size_t n);

  friend bool operator==(const FieldValue& v, std::string_view s) { return v.view() == s; }

 private:
  void reserveMore(std::size_t extra);  // room for `extra` bytes plus a text field

  std::unique_ptr<char[]> buf_;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

std::ostream& operator<<(std::ostream& os, const FieldValue& v);

/// One value per field index of the current reference; slot 0 stays empty.
using RefArray = std::vector<FieldValue>;
extern RefArray ref;

/// Returns -2 when `line` is not a tag line (`sl` untouched), -1 when it belongs to
/// no field, 1 when it belongs to field sl.idIndex. Fatal 20 on a too-long text.
int procsLine(std::string_view line, SplitLine& sl);

/// Returns 1 when `line` (line feed included) is not a tag line, else 0.
int notTagLine(std::string_view line);

/// Fills sl.id and sl.text from a tag line. Returns 0.
/// Fatal "lnSplitr" / "Bad input line." / 20 when the text has 93 characters or
/// more with its line feed.
int lnSplitr(std::string_view line, SplitLine& sl);

/// Sets sl.idIndex from sl.id (a continuation line keeps the last one). Returns 1
/// when the line belongs to a field, -1 when not.
int lookupId(SplitLine& sl);

/// Empties slots 0 to idCount. Fatal "InitRef" / "Memory Allocation Error" / 120.
void InitRef(RefArray& r);

/// Adds sl.text to field sl.idIndex, after the field's separator when the field
/// already holds text (after one blank for a continuation line in a PubMed table).
/// Returns 0. Fatal 30 when the value would outgrow its limit (never in a PubMed
/// table), 50 and 60 on broken internal state, 120 when memory runs out.
int AppdLnToRef(RefArray& r, const SplitLine& sl);

/// Writes the current reference as one line. Fatal "fcn WriteRecToFile" /
/// "write failed" / 80 when the output reports a failure.
void WriteRecToFile(const RefArray& r, DosWriter& out);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_RECORDS_H_
