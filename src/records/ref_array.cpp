#include "records/ref_array.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "base/fatal.h"
#include "base/program_limits.h"
#include "base/simd.h"
#include "config/id_table.h"
#include "platform/dos_text.h"

#if defined(KIROLANE_SSE2)
#include <emmintrin.h>
#endif

namespace kirolane {

// Slots keep their capacity from one reference to the next, so that a run makes no
// allocation per line once the values have reached their usual sizes.
RefArray ref;

void FieldValue::reserveMore(std::size_t extra) {
  const std::size_t want = len_ + extra + sizeof(SplitLine::text);
  if (want <= cap_) return;
  std::size_t cap = cap_ < 256 ? 256 : cap_ * 2;
  if (cap < want) cap = want;
  std::unique_ptr<char[]> grown(new char[cap]);
  if (len_ > 0) std::memcpy(grown.get(), buf_.get(), len_);
  buf_ = std::move(grown);
  cap_ = cap;
}

FieldValue& FieldValue::operator=(std::string_view text) {
  clear();
  append(text);
  return *this;
}

void FieldValue::append(std::string_view bytes) {
  reserveMore(bytes.size());
  if (!bytes.empty()) std::memcpy(buf_.get() + len_, bytes.data(), bytes.size());
  len_ += bytes.size();
}

void FieldValue::push_back(char c) {
  reserveMore(1);
  buf_[len_++] = c;
}

void FieldValue::appendText(const char (&text)[sizeof SplitLine::text], std::size_t n) {
  reserveMore(0);  // room for a whole text field past the value
  // A text has at most 92 characters: six 16-byte moves take all of it. (A plain
  // memcpy of this size may become a slow string instruction.) Without SSE2 the
  // n bytes are copied as they are.
  char* out = buf_.get() + len_;
#if defined(KIROLANE_SSE2)
  for (std::size_t i = 0; i < 96; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)));
  }
#else
  std::memcpy(out, text, n);
#endif
  len_ += n;
}

std::ostream& operator<<(std::ostream& os, const FieldValue& v) { return os << v.view(); }

namespace {

// Gives the array slots 0 to idCount (absent slots count as empty strings).
void ensureSlots(RefArray& r) {
  const std::size_t want = static_cast<std::size_t>(idTable.idCount) + 1;
  if (r.size() < want) r.resize(want);
}

}  // namespace

void InitRef(RefArray& r) {
  try {
    ensureSlots(r);
  } catch (const std::bad_alloc&) {
    fatalError("InitRef", "Memory Allocation Error", kExitNoMemory);
  }
  for (std::size_t i = 0; i <= static_cast<std::size_t>(idTable.idCount); ++i) r[i].clear();
}

int AppdLnToRef(RefArray& r, const SplitLine& sl) {
  const std::size_t k = static_cast<std::size_t>(sl.idIndex);
  const std::string_view t(sl.text, sl.textLen);
  if (r.size() <= static_cast<std::size_t>(idTable.idCount)) {
    try {
      ensureSlots(r);
    } catch (const std::bad_alloc&) {
      fatalError("AppdLnToRef", "memory allocation failure", kExitNoMemory);
    }
  }
  if (!r[0].empty()) {
    fatalError("appdLnToRef", "Failure to initialize ref array", kExitRefArray);
  }
  FieldValue& slot = r[k];
  std::size_t need = slot.size() + t.size() + 1;
  // The separator is not counted here, so a value can reach 9998 characters plus
  // the length of its separator. PubMed records carry author and affiliation lists
  // far longer than that, so a PubMed table lets a value grow as memory allows.
  if (!idTable.pubmed && need >= kFieldSizeLimit) {
    fatalError("AppdLnToRef", "Field far too large to be part of MEDLINE", kExitFieldTooBig);
  }
  try {
    if (!slot.empty()) {
      // In a PubMed table a continuation line carries on the item of the line
      // before it (a wrapped MeSH heading stays one heading): it is joined with a
      // blank, and the field's separator goes only between two tag lines.
      const bool wrapped = idTable.pubmed && sl.id[0] == ' ';
      const std::string_view sep = wrapped ? std::string_view(" ") : idTable.seps[k];
      need += sep.size();
      // A one-character separator (the usual blank) is stored as a character:
      // cheaper than a copy of unknown length.
      if (sep.size() == 1) {
        slot.push_back(sep[0]);
      } else {
        slot.append(sep);
      }
    }
    slot.appendText(sl.text, t.size());
  } catch (const std::bad_alloc&) {
    fatalError("AppdLnToRef", "memory allocation failure", kExitNoMemory);
  }
  // Cannot fail while appending is right; kept as the program's own check (status 50).
  if (slot.size() + 1 != need) {
    fatalError("AppdLnToRef", "string/array disparity", kExitDisparity);
  }
  return 0;
}

namespace {

// A value holds a line feed only where one of its field's separators put it.
bool separatorsHoldLineFeed(std::size_t count) {
  for (std::size_t i = 1; i <= count && i < idTable.seps.size(); ++i) {
    if (idTable.seps[i].find('\n') != std::string::npos) return true;
  }
  return false;
}

}  // namespace

void WriteRecToFile(const RefArray& r, DosWriter& out) {
  const std::size_t count = static_cast<std::size_t>(idTable.idCount);
  const bool lineFeeds = separatorsHoldLineFeed(count);
  // With no fields the line is the (empty) slot 0 alone.
  out.putPlain("\"");
  for (std::size_t i = (count == 0 ? 0 : 1); i <= count; ++i) {
    if (i < r.size()) {
      if (lineFeeds) {
        out.put(r[i].view());
      } else {
        out.putPlain(r[i].view());
      }
    }
    if (i < count) out.putPlain("\",\"");
  }
  out.put("\"\n");
  if (out.error()) fatalError("fcn WriteRecToFile", "write failed", kExitWriteFailed);
}

}  // namespace kirolane
