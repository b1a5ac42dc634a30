#include "run/jobs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "base/program_limits.h"
#include "base/reports.h"
#include "config/id_table.h"
#include "platform/text_writer.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/translator.h"

namespace kirolane {

bool nameTemporary(int fd, const std::string& name, mode_t mode) {
#if defined(__linux__)
  // An unnamed file is given a name through its entry in /proc; one that had a
  // name and lost it cannot be (ENOENT).
  char path[32];
  const int n = std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
  return ::fchmod(fd, mode) == 0 &&
         ::linkat(AT_FDCWD, path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
#else
  static_cast<void>(fd);
  static_cast<void>(name);
  static_cast<void>(mode);
  return false;
#endif
}

unsigned jobThreads(int n) {
  if (n > 0) return static_cast<unsigned>(n);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

TranslateJobs::TranslateJobs(JobSetup setup)
    : setup_(std::move(setup)),
      results_(setup_.inputs.size()),
      state_(setup_.inputs.size(), kPending) {
  std::size_t want = setup_.threads;
  if (want > setup_.inputs.size()) want = setup_.inputs.size();
  for (std::size_t t = 0; t < want; ++t) {
    // Each thread's one buffer: its translations are written through it, and its
    // copies into the output go through it.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kOutputBlock]);
    if (buffer == nullptr) break;  // the threads started take every input
    char* const b = buffer.get();
    try {
      buffers_.push_back(std::move(buffer));
      threads_.emplace_back([this, b] { work(b); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

TranslateJobs::~TranslateJobs() {
  stop();
  for (std::size_t i = 0; i < results_.size(); ++i) finish(i);
}

void TranslateJobs::stop() {
  {
    const std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  workCv_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

JobResult& TranslateJobs::wait(std::size_t i) {
  if (threads_.empty()) return results_[i];  // translated = false
  std::unique_lock<std::mutex> lock(m_);
  doneCv_.wait(lock, [&] {
    if (state_[i] == kPending) return false;
    return placeFd_ < 0 || !results_[i].translated || state_[i] == kPlaced ||
           (placeEnded_ && i >= placeNext_);  // never to be placed
  });
  return results_[i];
}

void TranslateJobs::endPlacing() {
  {
    std::unique_lock<std::mutex> lock(m_);
    placeEnded_ = true;
    for (std::size_t k = copyNext_; k < placeNext_; ++k) results_[k].at = -1;
    placeNext_ = copyNext_;
    doneCv_.wait(lock, [this] { return copying_ == 0; });
  }
  workCv_.notify_all();
}

void TranslateJobs::placeInto(int fd, off_t at) {
  {
    const std::lock_guard<std::mutex> lock(m_);
    placeFd_ = fd;
    placing_ = true;
    placeAt_ = at;
    advancePlaces();
  }
  workCv_.notify_all();
}

void TranslateJobs::placedByRun(std::size_t i, off_t end) {
  {
    const std::lock_guard<std::mutex> lock(m_);
    placing_ = true;
    placeNext_ = i + 1;
    copyNext_ = i + 1;  // every input before it is placed: the run waited for them
    placeAt_ = end;
    advancePlaces();
  }
  workCv_.notify_all();
}

// Gives each translated input in turn the place after the one before, as far as
// the inputs are translated; its copy is then left to the next free thread.
void TranslateJobs::advancePlaces() {
  while (placing_ && !placeEnded_ && placeNext_ < results_.size() &&
         state_[placeNext_] != kPending) {
    JobResult& r = results_[placeNext_];
    if (!r.translated) {
      placing_ = false;  // the run writes it, and says where it ended
      return;
    }
    r.at = placeAt_;
    placeAt_ += r.size;
    ++placeNext_;
    placeEnded_ = r.failed;  // the run ends with it
  }
}

namespace {

// Closes a result's temporary file. Returns false when the close reports a
// failure.
bool closeTemporary(JobResult& r) {
  bool ok = true;
  if (r.fd >= 0) {
    ok = ::close(r.fd) == 0;
    r.fd = -1;
  }
  return ok;
}

// A temporary file in the folder `dir`, open for reading and writing, without a
// name (see jobs.h); -1 when none can be made there.
int openTemporary(const std::string& dir) {
#if defined(O_TMPFILE)
  const int unnamed = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
    // Else the file system may have none: a named one then, whose name goes at once.
#endif
  std::string name;
  try {
    name = dir + "/.kirolane-XXXXXX";
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

bool TranslateJobs::finish(std::size_t i) {
  // --unique's IDs of the input are the run's by now: their memory goes too.
  results_[i].ids = IdSet();
  std::vector<std::uint64_t>().swap(results_[i].droppedAt);
  std::string().swap(results_[i].droppedIds);
  return closeTemporary(results_[i]);
}

void TranslateJobs::work(char* buffer) {
  for (;;) {
    std::size_t i = 0;
    bool copy = false;
    {
      std::unique_lock<std::mutex> lock(m_);
      workCv_.wait(lock,
                   [&] { return stop_ || canCopy() || next_ < results_.size() || placedAll(); });
      if (stop_) return;
      if (canCopy()) {
        // Copies first: the run waits for them in input order.
        i = copyNext_++;
        ++copying_;
        copy = true;
      } else if (next_ < results_.size()) {
        i = next_++;
      } else {
        return;  // every input is translated and placed
      }
    }
    if (copy) {
      place(results_[i], buffer);
      {
        const std::lock_guard<std::mutex> lock(m_);
        state_[i] = kPlaced;
        --copying_;
      }
      doneCv_.notify_all();
      workCv_.notify_all();
      continue;
    }
    JobResult r;
    translateOne(i, r, buffer);
    {
      const std::lock_guard<std::mutex> lock(m_);
      results_[i] = std::move(r);
      state_[i] = kTranslated;
      advancePlaces();
    }
    doneCv_.notify_all();
    workCv_.notify_all();
  }
}

// Copies a translated input's bytes to their place in the output. The file is
// first given the room, on file systems that can (the copies then spend less
// time in the file's lock, finding room block by block); elsewhere the writes
// find it as usual.
void TranslateJobs::place(JobResult& r, char* buffer) const {
#if defined(__linux__)
  if (r.size > 0) static_cast<void>(::fallocate(placeFd_, 0, r.at, r.size));
#endif
  while (r.placed < r.size) {
    const off_t left = r.size - r.placed;
    const std::size_t want =
        left < static_cast<off_t>(kOutputBlock) ? static_cast<std::size_t>(left) : kOutputBlock;
    const ssize_t got = ::pread(r.fd, buffer, want, r.placed);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      r.placeFailed = true;  // the file is shorter than it was written
      r.placeReason = got < 0 ? errno : 0;
      return;
    }
    std::size_t sent = 0;
    while (sent < static_cast<std::size_t>(got)) {
      const ssize_t n = ::pwrite(placeFd_, buffer + sent, static_cast<std::size_t>(got) - sent,
                                 r.at + r.placed + static_cast<off_t>(sent));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        r.placed += static_cast<off_t>(sent);
        r.placeFailed = true;
        r.placeReason = n < 0 ? errno : 0;
        return;
      }
      sent += static_cast<std::size_t>(n);
    }
    r.placed += got;
  }
}

// Translates input i into a temporary file of its own, as the run would into its
// output: the same bytes, the same notices; a fatal error is kept, with the bytes
// written before it (the writer is flushed, as when a run ends).
void TranslateJobs::translateOne(std::size_t i, JobResult& r, char* buffer) {
  if (setup_.inputs[i] == nullptr) return;
  const int fd = openTemporary(setup_.tempDir);
  if (fd < 0) return;  // left to the run, which writes the output itself
  r.fd = fd;
  r.translated = true;
  // Each thread writes its translation through a buffer of the size the output
  // has; the input is translated quietly, in a translation of its own.
  DosWriter out(fd, buffer, kOutputBlock, false, false);
  TranslateOptions options = setup_.translation;
  if (setup_.unique) {
    options.unique = &r.ids;
    options.droppedAt = &r.droppedAt;
    options.droppedIds = &r.droppedIds;
  }
  if (setup_.latest != nullptr) {
    options.latest = setup_.latest;
    options.latestInput = i;
    options.droppedAt = &r.droppedAt;
  }
  Translated t = translateReader(*setup_.tables[i], *setup_.inputs[i], out, options);
  r.count = t.count;
  r.duplicates = t.duplicates;
  r.replaced = t.replaced;
  r.deleted = t.deleted;
  r.notices = std::move(t.notices);  // moved: a thread makes no allocation it cannot meet
  if (t.fatal) {
    r.failed = true;
    r.fatal = *t.fatal;
  }
  struct stat st {};
  if (!out.close() || ::fstat(fd, &st) != 0 || (r.failed && r.fatal.status == kExitNoMemory)) {
    leaveToRun(i, r);
    return;
  }
  r.size = st.st_size;
}

// A thread's translation that the run cannot take: its temporary file could not
// be written (the file system is full, a size limit), or memory ran out. Neither
// need be what the run meets writing the output itself, so the input is left to
// it, read again from its start. An input that cannot be read again ends the run
// with what the thread met, and none of its bytes.
void TranslateJobs::leaveToRun(std::size_t i, JobResult& r) {
  const bool failed = r.failed;
  const FatalError fatal = failed ? r.fatal : kRecordWriteFailed;
  closeTemporary(r);
  r = JobResult{};
  if (setup_.inputs[i]->rewind()) {
    setup_.inputs[i]->skipByteOrderMark();  // as when the run opened it
    return;
  }
  r.translated = true;
  r.failed = true;
  r.fatal = fatal;
}

}  // namespace kirolane
