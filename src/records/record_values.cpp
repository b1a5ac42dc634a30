/*
 * Turns the columns of a finished reference into one text, a list of items or a list per author,
 * by walking the begin and end offsets noted for each value, so a separator inside a value is
 * never parsed. columnShape tells which reader fits a column. The readers that fill strings and
 * those that append to shared buffers apply the same piece rules, so a change to one must be made
 * in its twin.
 */
#include "records/record_values.h"

#include <span>

#include "config/id_table.h"
#include "records/continuation_join.h"
#include "records/ref_array.h"
#include "records/translation.h"

namespace kirolane {

namespace {

// Both bounds are needed because pieceText indexes the value too; a column lacking either yields
// no items.
std::span<const ValuePiece> piecesOf(const RefArray& r, std::size_t i) {
  if (i < r.pieces.size() && i < r.size()) return r.pieces[i];
  return {};
}

std::string_view pieceText(const RefArray& r, std::size_t i, const ValuePiece& p) {
  return r[i].view().substr(p.begin, p.end - p.begin);
}

}  // namespace

ColumnShape columnShape(const IdTable& table, std::size_t i) {
  for (const int f : table.authorFields) {
    // Tested before the lists, so a column in both counts as per-author.
    if (static_cast<std::size_t>(f) == i) return ColumnShape::kPerAuthor;
  }
  return i < table.lists.size() && table.lists[i] ? ColumnShape::kList : ColumnShape::kText;
}

std::string_view columnText(const Translation& t, std::size_t i) {
  return i < t.ref.size() ? t.ref[i].view() : std::string_view();
}

void columnItems(const Translation& t, std::size_t i, std::vector<std::string>& items) {
  items.clear();
  bool hasText = false;  // the last item holds text
  for (const ValuePiece& p : piecesOf(t.ref, i)) {
    if (p.kind == ValuePiece::kAuthor) continue;  // not in a plain list
    const std::string_view text = pieceText(t.ref, i, p);
    // A first piece of another kind also opens an item, so items.back() exists below.
    if (p.kind == ValuePiece::kItem || items.empty()) {
      items.emplace_back();
      hasText = false;
    } else if (continuationJoin(text.size(), hasText, false) == Join::kBlank) {
      items.back() += ' ';
    }
    items.back() += text;
    hasText = hasText || !text.empty();
  }
}

void columnAuthors(const Translation& t, std::size_t i,
                   std::vector<std::vector<std::string>>& authors) {
  authors.clear();
  for (const ValuePiece& p : piecesOf(t.ref, i)) {
    // An author without items keeps an empty list, which holds its position.
    if (p.kind == ValuePiece::kAuthor || authors.empty()) authors.emplace_back();
    if (p.kind != ValuePiece::kAuthor) authors.back().emplace_back(pieceText(t.ref, i, p));
  }
}

std::size_t appendColumnItems(const Translation& t, std::size_t i, std::string& bytes,
                              std::vector<std::size_t>& ends) {
  std::size_t n = 0;
  bool hasText = false;  // the last item holds text
  for (const ValuePiece& p : piecesOf(t.ref, i)) {
    if (p.kind == ValuePiece::kAuthor) continue;  // not in a plain list
    const std::string_view text = pieceText(t.ref, i, p);
    if (p.kind == ValuePiece::kItem || n == 0) {
      // Provisional: each further piece of the item moves this end.
      ends.push_back(bytes.size());
      ++n;
      hasText = false;
    } else if (continuationJoin(text.size(), hasText, false) == Join::kBlank) {
      bytes += ' ';
    }
    bytes += text;
    ends.back() = bytes.size();
    hasText = hasText || !text.empty();
  }
  return n;
}

std::size_t appendColumnAuthors(const Translation& t, std::size_t i, std::string& bytes,
                                std::vector<std::size_t>& ends) {
  std::size_t authors = 0;
  std::size_t count = 0;  // where the last author's number of items stands in `ends`
  for (const ValuePiece& p : piecesOf(t.ref, i)) {
    if (p.kind == ValuePiece::kAuthor || authors == 0) {
      // An index survives reallocation of `ends`. From empty buffers, one author with "ab" and "c"
      // and one with nothing give ends 2, 2, 3, 0.
      count = ends.size();
      ends.push_back(0);
      ++authors;
    }
    if (p.kind != ValuePiece::kAuthor) {
      bytes += pieceText(t.ref, i, p);
      ends.push_back(bytes.size());
      ++ends[count];
    }
  }
  return authors;
}

}  // namespace kirolane
