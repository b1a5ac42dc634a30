#include "run/jobs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <new>
#include <system_error>
#include <utility>

#include "platform/dos_text.h"
#include "records/ref_array.h"

namespace kirolane {

unsigned jobThreads(int n) {
  if (n > 0) return static_cast<unsigned>(n);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

TranslateJobs::TranslateJobs(JobSetup setup)
    : setup_(std::move(setup)), results_(setup_.inputs.size()), done_(setup_.inputs.size(), 0) {
  std::size_t want = setup_.threads;
  if (want > setup_.inputs.size()) want = setup_.inputs.size();
  for (std::size_t t = 0; t < want; ++t) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those started take every input
    }
  }
}

TranslateJobs::~TranslateJobs() {
  {
    const std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  for (std::thread& t : threads_) t.join();
  for (std::size_t i = 0; i < results_.size(); ++i) finish(i);
}

JobResult& TranslateJobs::wait(std::size_t i) {
  if (threads_.empty()) return results_[i];  // translated = false
  std::unique_lock<std::mutex> lock(m_);
  doneCv_.wait(lock, [&] { return done_[i] != 0; });
  return results_[i];
}

bool TranslateJobs::finish(std::size_t i) {
  JobResult& r = results_[i];
  bool ok = true;
  if (r.fd >= 0) {
    ok = ::close(r.fd) == 0;
    r.fd = -1;
  }
  if (!r.name.empty()) {
    ::unlink(r.name.c_str());
    r.name.clear();
  }
  return ok;
}

void TranslateJobs::work() {
  for (;;) {
    std::size_t i;
    {
      const std::lock_guard<std::mutex> lock(m_);
      if (stop_ || next_ >= results_.size()) return;
      i = next_++;
    }
    JobResult r;
    translateOne(i, r);
    {
      const std::lock_guard<std::mutex> lock(m_);
      results_[i] = std::move(r);
      done_[i] = 1;
    }
    doneCv_.notify_all();
  }
}

// Translates input i into a temporary file of its own, as the run would into its
// output: the same bytes, the same notices; a fatal error is kept, with the bytes
// written before it (the writer is flushed, as when a run ends).
void TranslateJobs::translateOne(std::size_t i, JobResult& r) {
  if (setup_.inputs[i] == nullptr) return;
  std::string name = setup_.tempDir + "/.kirolane-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return;  // left to the run, which writes the output itself
  if (setup_.keepNames) {
    r.name = std::move(name);
  } else {
    ::unlink(name.c_str());
  }
  r.fd = fd;
  r.translated = true;
  NoticeLog = NoticeRegistry{};
  anyNotice = 'N';
  LineRules rules = setup_.rules;
  rules.quiet = true;
  rules.countBefore = 0;
  rules.started = &r.count;
  // Each thread writes its translation through a buffer of the size the output has.
  DosWriter out(fd, kOutputBlock, false, false);
  try {
    if (setup_.header) WriteHeaderToFile(out, rules.quotes);
    translateInput(*setup_.inputs[i], out, rules);
    if (!out.close()) {
      r.failed = true;
      r.fatal = {"translateFile", "write failed", kExitWriteFailed};
    }
  } catch (const FatalError& e) {
    out.close();
    r.failed = true;
    r.fatal = e;
  } catch (const std::bad_alloc&) {
    out.close();
    r.failed = true;
    r.fatal = {"main", "Memory Allocation Error", kExitNoMemory};
  }
  try {
    r.notices = NoticeLog;
    r.anyNotice = anyNotice;
  } catch (const std::bad_alloc&) {
    r.failed = true;
    r.fatal = {"Notice", "Memory Allocation Error", kExitNoMemory};
  }
}

}  // namespace kirolane
