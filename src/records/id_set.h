// The record-start IDs written so far in a run (--unique): a set that takes an ID
// once and answers whether it holds one, in a few bytes per ID.
//
// An ID of digits alone that fits 32 bits, without a leading zero (a PMID, a
// MEDLINE UI) is kept as that number in an open-addressing table of 32-bit slots;
// any other ID keeps its bytes, after a 4-byte length, in one arena, and an
// open-addressing table of 64-bit slots points into it. Both tables grow to twice
// their size when three quarters full, so a numeric ID costs 5.3 to 10.7 bytes and
// another its length plus 4, plus 10.7 to 21.3 bytes; adding one allocates
// nothing beyond that amortised growth. "0123" and "123" are two IDs.
//
// Layer: records. Owns no shared state. A failed growth throws std::bad_alloc
// (the set is left as it was).
#ifndef KIROLANE_RECORDS_ID_SET_H_
#define KIROLANE_RECORDS_ID_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kirolane {

class IdSet {
 public:
  /// Adds `id`. Returns true when it was not in the set before. An empty ID is
  /// never added and never in the set: true.
  bool insert(std::string_view id);
  /// True when `id` is in the set (never for an empty one).
  bool contains(std::string_view id) const;
  /// True when an ID is in both sets.
  bool intersects(const IdSet& other) const;
  /// Adds every ID of `other`.
  void merge(const IdSet& other);
  /// The number of IDs in the set.
  std::size_t size() const { return numberCount_ + textCount_; }
  /// The bytes the set holds on the heap (its tables and arena, as allocated).
  std::size_t heapBytes() const;

 private:
  bool insertNumber(std::uint32_t n);
  bool containsNumber(std::uint32_t n) const;
  bool insertText(std::string_view id, std::uint64_t hash);
  bool containsText(std::string_view id, std::uint64_t hash) const;
  std::string_view textAt(std::uint64_t slot) const;
  template <typename F>
  void forEach(F&& f) const;

  // Slots of numbers; kNoNumber marks an empty one (that number is kept as text).
  std::vector<std::uint32_t> numbers_;
  std::size_t numberCount_ = 0;
  // Slots of texts: the arena offset of the text's length, plus 1; 0 when empty.
  std::vector<std::uint64_t> texts_;
  std::size_t textCount_ = 0;
  std::vector<char> arena_;
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_ID_SET_H_
