#include "records/record_start.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "config/id_table.h"

namespace kirolane {

char prevId[5] = "~~";

void forgetPrevId() { std::memcpy(prevId, "~~", 3); }

namespace {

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
  const std::string& refId = idTable.refId;
  if (refId.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (refId[i] != id[i]) return false;
  }
  return true;
}

}  // namespace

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
  if (samePrev) return 0;
  return (longer ? equalsCString(idTable.refId, id) : isRefId(id, n)) ? 1 : 0;
}

}  // namespace kirolane
