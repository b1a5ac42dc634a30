#include "run/latest_pass.h"

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "base/fatal.h"
#include "base/reports.h"
#include "platform/line_reader.h"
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
  const std::size_t count = readers.size();
  std::vector<Scanned> scanned(count);
  std::vector<char> done(count, 0);
  // The threads take the inputs in order, at most `ahead` past the one the table
  // takes next: the namings waiting to be taken stay few.
  const std::size_t ahead = std::size_t{4} * threads;
  std::mutex m;
  std::condition_variable doneCv;  // an input is scanned
  std::condition_variable workCv;  // the table took one
  std::size_t next = 0;            // the next input a thread takes
  std::size_t taken = 0;           // the inputs the table took
  bool stop = false;
  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> lock(m);
        workCv.wait(lock, [&] { return stop || next >= count || next < taken + ahead; });
        if (stop || next >= count) return;
        i = next++;
      }
      scanOne(*readers[i], kinds[i], scanned[i]);
      {
        const std::lock_guard<std::mutex> lock(m);
        done[i] = 1;
      }
      doneCv.notify_all();
    }
  };
  std::vector<std::thread> running;
  running.reserve(threads);
  for (unsigned t = 0; t < threads && t < count; ++t) {
    try {
      running.emplace_back(work);
    } catch (const std::exception&) {
      break;  // the threads started take every input
    }
  }
  auto stopAll = [&] {
    {
      const std::lock_guard<std::mutex> lock(m);
      stop = true;
    }
    workCv.notify_all();
    for (std::thread& t : running) t.join();
  };
  for (std::size_t i = 0; i < count; ++i) {
    if (running.empty()) {
      scanOne(*readers[i], kinds[i], scanned[i]);  // no thread to be had
    } else {
      std::unique_lock<std::mutex> lock(m);
      doneCv.wait(lock, [&] { return done[i] != 0; });
    }
    Scanned& s = scanned[i];
    try {
      if (s.fault) std::rethrow_exception(s.fault);
      forms->add(i, s.namings);
    } catch (FatalError& e) {
      stopAll();
      if (e.file == nullptr) e.file = names[i].c_str();
      throw;
    } catch (const std::bad_alloc&) {
      stopAll();
      FatalError e = kMainNoMemory;
      e.file = names[i].c_str();
      throw e;
    }
    std::vector<PmidNaming>().swap(s.namings);
    {
      const std::lock_guard<std::mutex> lock(m);
      taken = i + 1;
    }
    workCv.notify_all();
  }
  stopAll();
}

}  // namespace kirolane
