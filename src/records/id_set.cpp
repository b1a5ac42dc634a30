/*
 * Keeps a set of IDs in two hash tables probed linearly, and picks the table by the ID's form
 * alone. Lookup, insertion, intersection and merging all rely on that split: equal IDs meet in the
 * same kind of table in every set, so numbers are never compared with texts. Tables start empty,
 * are allocated at the first insertion and only grow; no entry is ever removed, which lets a probe
 * stop at the first empty slot.
 */
#include "records/id_set.h"

#include <cstring>

namespace kirolane {

namespace {

constexpr std::uint32_t kNoNumber = 0xFFFFFFFFu;
// A power of two, as slotOf masks with slots - 1; doubling keeps it one.
constexpr std::size_t kFirstSlots = 64;

// The number an ID of digits stands for, when it is one: 1 to 10 digits, no
// leading zero (but "0" itself), below kNoNumber.
bool numberOf(std::string_view id, std::uint32_t* n) {
  // One spelling per number: "7" becomes 7, while "007" stays text. Ten digits cannot overflow the
  // 64-bit sum.
  if (id.empty() || id.size() > 10 || (id[0] == '0' && id.size() > 1)) return false;
  std::uint64_t v = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v >= kNoNumber) return false;
  *n = static_cast<std::uint32_t>(v);
  return true;
}

// Fibonacci hashing: the high bits of the product, spread over every bit of v.
std::size_t slotOf(std::uint64_t v, std::size_t slots) {
  const std::uint64_t h = v * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & (slots - 1);
}

std::uint64_t hashOf(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// A table of `count` entries takes one more without growing while it stays at
// most three quarters full.
bool full(std::size_t count, std::size_t slots) { return (count + 1) * 4 > slots * 3; }

}  // namespace

bool IdSet::containsNumber(std::uint32_t n) const {
  // Without slots the mask would wrap and the probe would read past the end.
  if (numbers_.empty()) return false;
  const std::size_t mask = numbers_.size() - 1;
  for (std::size_t s = slotOf(n, numbers_.size());; s = (s + 1) & mask) {
    if (numbers_[s] == n) return true;
    if (numbers_[s] == kNoNumber) return false;
  }
}

bool IdSet::insertNumber(std::uint32_t n) {
  // With 64 slots the 48th number still fits (48 * 4 = 192 = 64 * 3) and the next one doubles the
  // table. No slots at all also counts as full, so the first insertion allocates.
  if (full(numberCount_, numbers_.size())) {
    std::vector<std::uint32_t> grown(numbers_.empty() ? kFirstSlots : numbers_.size() * 2,
                                     kNoNumber);
    const std::size_t mask = grown.size() - 1;
    for (const std::uint32_t v : numbers_) {
      if (v == kNoNumber) continue;
      // Entries are distinct, so rehashing only looks for a gap.
      std::size_t s = slotOf(v, grown.size());
      while (grown[s] != kNoNumber) s = (s + 1) & mask;
      grown[s] = v;
    }
    numbers_.swap(grown);
  }
  const std::size_t mask = numbers_.size() - 1;
  std::size_t s = slotOf(n, numbers_.size());
  for (; numbers_[s] != kNoNumber; s = (s + 1) & mask) {
    if (numbers_[s] == n) return false;
  }
  numbers_[s] = n;
  ++numberCount_;
  return true;
}

// If "AB" is stored first, its length fills bytes 0 to 3 and its text bytes 4 and 5, and its slot
// holds 1; the next text gets slot value 7. The view points into the arena, so it lasts only until
// the arena reallocates.
std::string_view IdSet::textAt(std::uint64_t slot) const {
  const std::size_t at = static_cast<std::size_t>(slot - 1);
  std::uint32_t len;
  // Texts of any length leave lengths unaligned, hence the copy.
  std::memcpy(&len, arena_.data() + at, sizeof len);
  return {arena_.data() + at + sizeof len, len};
}

bool IdSet::containsText(std::string_view id, std::uint64_t hash) const {
  if (texts_.empty()) return false;
  const std::size_t mask = texts_.size() - 1;
  for (std::size_t s = slotOf(hash, texts_.size()); texts_[s] != 0; s = (s + 1) & mask) {
    if (textAt(texts_[s]) == id) return true;
  }
  return false;
}

bool IdSet::insertText(std::string_view id, std::uint64_t hash) {
  if (containsText(id, hash)) return false;
  if (full(textCount_, texts_.size())) {
    std::vector<std::uint64_t> grown(texts_.empty() ? kFirstSlots : texts_.size() * 2, 0);
    const std::size_t mask = grown.size() - 1;
    for (const std::uint64_t v : texts_) {
      if (v == 0) continue;
      // Slots keep no hash, so it is computed again from the stored bytes.
      std::size_t s = slotOf(hashOf(textAt(v)), grown.size());
      while (grown[s] != 0) s = (s + 1) & mask;
      grown[s] = v;
    }
    texts_.swap(grown);
  }
  // The arena first: if it cannot grow, the table is unchanged.
  const std::uint64_t at = arena_.size();
  const auto len = static_cast<std::uint32_t>(id.size());
  const char* lenBytes = reinterpret_cast<const char*>(&len);
  const std::size_t need = arena_.size() + sizeof len + id.size();
  // Reserving for both parts at once means neither insert below can fail halfway. At least
  // doubling keeps copying amortised: with 98 of 100 bytes used, a 10-byte ID needs 112 and
  // reserves 200.
  if (need > arena_.capacity())
    arena_.reserve(need > 2 * arena_.capacity() ? need : 2 * arena_.capacity());
  arena_.insert(arena_.end(), lenBytes, lenBytes + sizeof len);
  arena_.insert(arena_.end(), id.begin(), id.end());
  // Growth may have moved everything, so the probe starts afresh; absence is already known.
  const std::size_t mask = texts_.size() - 1;
  std::size_t s = slotOf(hash, texts_.size());
  while (texts_[s] != 0) s = (s + 1) & mask;
  texts_[s] = at + 1;
  ++textCount_;
  return true;
}

bool IdSet::insert(std::string_view id) {
  if (id.empty()) return true;
  std::uint32_t n = 0;
  if (numberOf(id, &n)) return insertNumber(n);
  return insertText(id, hashOf(id));
}

bool IdSet::contains(std::string_view id) const {
  if (id.empty()) return false;
  std::uint32_t n = 0;
  if (numberOf(id, &n)) return containsNumber(n);
  return containsText(id, hashOf(id));
}

// Visits in slot order, not insertion order, and f cannot end the walk.
template <typename F>
void IdSet::forEach(F&& f) const {
  for (const std::uint32_t v : numbers_) {
    if (v != kNoNumber) f(true, v, std::string_view());
  }
  for (const std::uint64_t v : texts_) {
    if (v != 0) f(false, 0, textAt(v));
  }
}

// Walks the smaller set and probes the larger; after a match the remaining visits return at once.
bool IdSet::intersects(const IdSet& other) const {
  const IdSet& small = size() < other.size() ? *this : other;
  const IdSet& large = size() < other.size() ? other : *this;
  bool found = false;
  small.forEach([&](bool number, std::uint32_t n, std::string_view text) {
    if (found) return;
    found = number ? large.containsNumber(n) : large.containsText(text, hashOf(text));
  });
  return found;
}

void IdSet::merge(const IdSet& other) {
  other.forEach([&](bool number, std::uint32_t n, std::string_view text) {
    if (number) {
      insertNumber(n);
    } else {
      insertText(text, hashOf(text));
    }
  });
}

std::size_t IdSet::heapBytes() const {
  return numbers_.capacity() * sizeof(std::uint32_t) + texts_.capacity() * sizeof(std::uint64_t) +
         arena_.capacity();
}

}  // namespace kirolane
