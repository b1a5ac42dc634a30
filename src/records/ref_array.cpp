#include <new>

#include "config/id_table.h"
#include "program_limits.h"
#include "platform/dos_text.h"
#include "records/records.h"
#include "run/fatal.h"

namespace kirolane {

// Slots keep their capacity from one reference to the next, so that a run makes no
// allocation per line once the values have reached their usual sizes.
RefArray ref;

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
    // A reference is a good moment to make sure the ID index still fits the table:
    // a few compares, once per reference.
    refreshIdIndex();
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
  std::string& slot = r[k];
  std::size_t need = slot.size() + t.size() + 1;
  // The separator is not counted here, so a value can reach 9998 characters plus
  // the length of its separator. PubMed records carry author and affiliation lists
  // far longer than that, so a PubMed table lets a value grow as memory allows.
  if (!idTable.pubmed && need >= kFieldSizeLimit) {
    fatalError("AppdLnToRef", "Field far too large to be part of MEDLINE", kExitFieldTooBig);
  }
  try {
    if (slot.empty()) {
      slot.assign(t);
    } else {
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
      slot.append(t.data(), t.size());
    }
  } catch (const std::bad_alloc&) {
    fatalError("AppdLnToRef", "memory allocation failure", kExitNoMemory);
  }
  if (slot.size() + 1 != need) {
    fatalError("AppdLnToRef", "string/array disparity", kExitDisparity);
  }
  return 0;
}

void WriteRecToFile(const RefArray& r, DosWriter& out) {
  const std::size_t count = static_cast<std::size_t>(idTable.idCount);
  // With no fields the line is the (empty) slot 0 alone.
  out.putPlain("\"");
  for (std::size_t i = (count == 0 ? 0 : 1); i <= count; ++i) {
    if (i < r.size()) out.put(r[i]);
    if (i < count) out.putPlain("\",\"");
  }
  out.put("\"\n");
  if (out.error()) fatalError("fcn WriteRecToFile", "write failed", kExitWriteFailed);
}

}  // namespace kirolane
