#include "records/record_start.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/id_table.h"
#include "records/translation.h"

namespace kirolane {

namespace {

// The first four bytes of `id` as a word in memory order, the bytes from its first
// zero byte on cleared; all four kept when none is zero.
std::uint32_t maskedWord(const char* id) {
  std::uint32_t w;
  std::memcpy(&w, id, sizeof w);
  // The lowest bit set marks the first zero byte exactly (later marks may be false).
  const std::uint32_t zeros = (w - 0x01010101u) & ~w & 0x80808080u;
  const std::uint32_t first = zeros & (0u - zeros);
  return w & ((first >> 7) - 1);  // (0 >> 7) - 1 keeps all four
}

// IDs are a few characters: these compare them inline.
bool equalsCString(const std::string& text, const char* s) {
  for (const char c : text) {
    if (c == '\0' || *s++ != c) return false;  // a C string holds no zero byte
  }
  return *s == '\0';
}

// The ID of the line against refId: of n characters (no zero byte among them),
// compared inline (a library compare per line costs more than these few bytes).
bool isRefId(const std::string& refId, const char* id, std::size_t n) {
  if (refId.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (refId[i] != id[i]) return false;
  }
  return true;
}

// Returns 1 when a line with `id` starts a new reference (its ID is `refId` and
// differs from the line's before), else 0; remembers `id` in `prev`.
int isNewRef(PrevId& prev, const std::string& refId, const char* id) {
  // One pass over the ID (at most the four characters prev holds) compares it
  // with the previous one and copies it there.
  char* const prevId = prev.id;
  bool samePrev = true;
  std::size_t n = 0;
  for (; n < sizeof prev.id - 1 && id[n] != '\0'; ++n) {
    samePrev = samePrev && prevId[n] == id[n];
    prevId[n] = id[n];
  }
  const bool longer = n == sizeof prev.id - 1 && id[n] != '\0';  // more than prev holds
  samePrev = samePrev && !longer && prevId[n] == '\0';
  prevId[n] = '\0';
  prev.key = maskedWord(prevId);
  if (samePrev) return 0;
  return (longer ? equalsCString(refId, id) : isRefId(refId, id, n)) ? 1 : 0;
}

}  // namespace

RefIdKey refIdKey(const IdTable& table) {
  RefIdKey k;
  k.usable = std::endian::native == std::endian::little && IdKeyIndex::keyOf(table.refId, &k.key);
  return k;
}

int startsNewRef(Translation& t) {
  const SplitLine& sl = t.splitLine;
  const RefIdKey ref = t.refKey;
  PrevId& prev = t.prevId;
  // A four-character ID ends at sl.id[4]; the word holds all of a shorter one.
  if (!ref.usable || sl.id[4] != '\0') return isNewRef(prev, t.table.refId, sl.id);
  const std::uint32_t key = maskedWord(sl.id);
  // "The record-start ID, and not the previous ID" is "the record-start ID, and
  // the previous ID was another": asked in this order, the first test is false on
  // all lines but one per reference, and no branch depends on whether a line's ID
  // repeats the one before (in a PubMed export, runs of authors and continuation
  // lines of every length).
  const bool startsRef = key == ref.key && prev.key != ref.key;
  std::memcpy(prev.id, &key, sizeof key);
  prev.id[4] = '\0';
  prev.key = key;
  return startsRef ? 1 : 0;
}

void rememberBlankId(PrevId& prev) {
  std::memcpy(prev.id, "   ", 4);  // with its terminator
  prev.id[4] = '\0';
  prev.key = maskedWord(prev.id);
}

}  // namespace kirolane
