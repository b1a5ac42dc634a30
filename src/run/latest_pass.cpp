#include "run/latest_pass.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <thread>

#include "base/fatal.h"
#include "base/reports.h"
#include "platform/dos_text.h"
#include "records/input_kind.h"
#include "records/pmid_scan.h"

namespace kirolane {

namespace {

// What the scan of one input found, or what ended it.
struct Scanned {
  std::vector<PmidNaming> namings;
  std::exception_ptr fault;
};

// Scans one input and rewinds it. Throws nothing: a fault is kept.
void scanOne(DosReader& in, DataKind kind, Scanned& out) {
  try {
    if (!scanPmids(in, kind, &out.namings)) {
      FatalError e = kCannotReadInput;
      e.reason = errno;
      throw e;
    }
    if (!in.rewind()) {
      FatalError e = kNotReadTwice;
      e.reason = errno;
      throw e;
    }
    in.skipByteOrderMark();  // as when the run opened it
  } catch (const std::bad_alloc&) {
    out.fault = std::make_exception_ptr(kMainNoMemory);
  } catch (...) {
    out.fault = std::current_exception();
  }
}

}  // namespace

void findLatestForms(const std::vector<DosReader*>& readers, const std::vector<DataKind>& kinds,
                     const std::vector<std::string>& names, unsigned threads, LatestForms* forms) {
  if (threads < 1) threads = 1;
  // The inputs go in batches of `threads`, scanned at once; the batch's namings
  // are then taken in input order and let go.
  for (std::size_t first = 0; first < readers.size(); first += threads) {
    const std::size_t last = std::min(readers.size(), first + threads);
    std::vector<Scanned> scanned(last - first);
    std::vector<std::thread> running;
    running.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
      Scanned& s = scanned[i - first];
      DosReader& in = *readers[i];
      const DataKind kind = kinds[i];
      if (i + 1 < last) {
        try {
          running.emplace_back([&in, kind, &s] { scanOne(in, kind, s); });
          continue;
        } catch (const std::exception&) {
          // No thread to be had: scanned here.
        }
      }
      scanOne(in, kind, s);
    }
    for (std::thread& t : running) t.join();
    for (std::size_t i = first; i < last; ++i) {
      Scanned& s = scanned[i - first];
      try {
        if (s.fault) std::rethrow_exception(s.fault);
        forms->add(i, s.namings);
      } catch (FatalError& e) {
        if (e.file == nullptr) e.file = names[i].c_str();
        throw;
      } catch (const std::bad_alloc&) {
        FatalError e = kMainNoMemory;
        e.file = names[i].c_str();
        throw e;
      }
      std::vector<PmidNaming>().swap(s.namings);
    }
  }
}

}  // namespace kirolane
