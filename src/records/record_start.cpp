#include "records/record_start.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "config/id_table.h"

namespace kirolane {

thread_local char prevId[5] = "~~";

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

// maskedWord(prevId), kept with prevId by every routine that writes it: at start
// "~~" as a little-endian machine packs it (the only one isNewRefOf uses it on).
thread_local std::uint32_t prevKey = 0x7e7e;

// IDs are a few characters: these compare them inline.
bool equalsCString(const std::string& text, const char* s) {
  for (const char c : text) {
    if (c == '\0' || *s++ != c) return false;  // a C string holds no zero byte
  }
  return *s == '\0';
}

// The ID of the line against refId: of n characters (no zero byte among them),
// compared inline (a library compare per line costs more than these few bytes).
bool isRefId(const char* id, std::size_t n) {
  const std::string& refId = ids().refId;
  if (refId.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (refId[i] != id[i]) return false;
  }
  return true;
}

}  // namespace

void forgetPrevId() {
  std::memcpy(prevId, "~~", 3);
  prevKey = maskedWord(prevId);
}

int isNewRef(const char* id) {
  // One pass over the ID (at most the four characters prevId holds) compares it
  // with the previous one and copies it there.
  bool samePrev = true;
  std::size_t n = 0;
  for (; n < sizeof prevId - 1 && id[n] != '\0'; ++n) {
    samePrev = samePrev && prevId[n] == id[n];
    prevId[n] = id[n];
  }
  const bool longer = n == sizeof prevId - 1 && id[n] != '\0';  // more than prevId holds
  samePrev = samePrev && !longer && prevId[n] == '\0';
  prevId[n] = '\0';
  prevKey = maskedWord(prevId);
  if (samePrev) return 0;
  return (longer ? equalsCString(ids().refId, id) : isRefId(id, n)) ? 1 : 0;
}

RefIdKey refIdKey() {
  RefIdKey k;
  k.usable = std::endian::native == std::endian::little && IdKeyIndex::keyOf(ids().refId, &k.key);
  return k;
}

int isNewRefOf(const SplitLine& sl, RefIdKey ref) {
  // A four-character ID ends at sl.id[4]; the word holds all of a shorter one.
  if (!ref.usable || sl.id[4] != '\0') return isNewRef(sl.id);
  const std::uint32_t key = maskedWord(sl.id);
  // "The record-start ID, and not the previous ID" is "the record-start ID, and
  // the previous ID was another": asked in this order, the first test is false on
  // all lines but one per reference, and no branch depends on whether a line's ID
  // repeats the one before (in a PubMed export, runs of authors and continuation
  // lines of every length).
  const bool startsRef = key == ref.key && prevKey != ref.key;
  std::memcpy(prevId, &key, sizeof key);
  prevId[4] = '\0';
  prevKey = key;
  return startsRef ? 1 : 0;
}

}  // namespace kirolane
