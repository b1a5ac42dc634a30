#include "platform/text_writer.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace kirolane {

namespace {

// A writer to a string gathers its bytes in blocks of this size.
constexpr std::size_t kSinkBlock = std::size_t{64} * 1024;

}  // namespace

DosWriter::DosWriter(int fd, std::size_t bufSize, bool immediate, bool owns)
    : fd_(fd),
      owns_(owns),
      immediate_(immediate),
      owned_(new char[bufSize < 1 ? 1 : bufSize]),
      data_(owned_.get()),
      size_(bufSize < 1 ? 1 : bufSize),
      cap_(size_) {}

DosWriter::DosWriter(int fd, char* buffer, std::size_t bufSize, bool immediate, bool owns)
    : fd_(fd), owns_(owns), immediate_(immediate), data_(buffer), size_(bufSize), cap_(bufSize) {}

DosWriter::DosWriter(std::string* sink, bool immediate)
    : immediate_(immediate),
      sink_(sink),
      owned_(new char[kSinkBlock]),
      data_(owned_.get()),
      size_(kSinkBlock),
      cap_(kSinkBlock) {}

namespace {

// Writes all n bytes, as many writes as it takes. Returns how many were written:
// fewer than n when a write failed.
std::size_t writeAll(int fd, const char* data, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t done = ::write(fd, data + sent, n - sent);
    if (done < 0) {
      if (errno == EINTR) continue;
      break;
    }
    sent += static_cast<std::size_t>(done);
  }
  return sent;
}

}  // namespace

// The block written behind: the thread writes it while the writer fills its other
// buffer. One block at a time: the next waits for it.
class DosWriter::Behind {
 public:
  Behind(int fd, std::size_t size) : fd_(fd), spare_(new char[size]) {
    thread_ = std::thread([this] { run(); });
  }
  ~Behind() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Behind(const Behind&) = delete;
  Behind& operator=(const Behind&) = delete;

  bool busy() const { return busy_.load(std::memory_order_acquire); }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // The system's reason for the failed write (an errno value), once failed().
  int reason() const { return reason_.load(std::memory_order_acquire); }
  // Waits until no block is being written. Returns the bytes written since the
  // last call (those of the blocks written without failure, and of a failed one up
  // to its failure).
  std::size_t wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return !busy_.load(std::memory_order_relaxed); });
    const std::size_t done = unreported_;
    unreported_ = 0;
    return done;
  }
  // Takes `buf` (n bytes) to write and gives the idle buffer in exchange.
  // REQUIRES: not busy.
  void give(std::unique_ptr<char[]>& buf, std::size_t n) {
    {
      const std::lock_guard<std::mutex> lock(m_);
      std::swap(buf, spare_);
      n_ = n;
      busy_.store(true, std::memory_order_release);
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || busy_.load(std::memory_order_relaxed); });
      if (!busy_.load(std::memory_order_relaxed)) return;  // stopped, nothing left
      const char* data = spare_.get();
      const std::size_t n = n_;
      lock.unlock();
      const std::size_t done = writeAll(fd_, data, n);
      const int why = errno;
      lock.lock();
      unreported_ += done;
      if (done < n) {
        reason_.store(why, std::memory_order_release);
        failed_.store(true, std::memory_order_release);
      }
      busy_.store(false, std::memory_order_release);
      cv_.notify_all();
    }
  }

  const int fd_;
  std::unique_ptr<char[]> spare_;  // the block being written, or the idle buffer
  std::size_t n_ = 0;
  std::size_t unreported_ = 0;  // see wait()
  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<bool> busy_{false};
  std::atomic<int> reason_{0};
  std::atomic<bool> failed_{false};
  bool stop_ = false;
  std::thread thread_;  // last: it starts once the rest is set up
};

DosWriter::~DosWriter() { close(); }

void DosWriter::writeBehind() {
  struct stat st;
  // The writer's own buffer only: the block written behind is exchanged for another.
  if (behind_ || sink_ != nullptr || immediate_ || !owned_ || fd_ < 0 || ::fstat(fd_, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) {
    return;
  }
  try {
    behind_ = std::make_unique<Behind>(fd_, size_);
  } catch (const std::system_error&) {
    // No thread to be had: the writes stay in flush().
  } catch (const std::bad_alloc&) {
    // Nor memory for a second buffer: the same.
  }
}

bool DosWriter::writing() const { return behind_ && behind_->busy(); }

bool DosWriter::failedBehind() const { return behind_ && behind_->failed(); }

int DosWriter::reason() const {
  if (reason_ != 0) return reason_;
  return failedBehind() ? behind_->reason() : 0;
}

bool DosWriter::drain() {
  if (behind_) written_ += behind_->wait();
  return !error();
}

void DosWriter::startAt(std::uint64_t offset) {
  base_ = offset;
  written_ = offset;
  cap_ = size_ - static_cast<std::size_t>(offset % size_);
}

// The buffer is empty again: its bytes went out, or were dropped after a failure.
// The next block is a whole one.
void DosWriter::emptied() {
  base_ += len_;
  len_ = 0;
  cap_ = size_;
}

// A full buffer: written behind, or now.
void DosWriter::flushFull() {
  if (!behind_) {
    flush();
    return;
  }
  written_ += behind_->wait();
  if (error()) {
    emptied();  // dropped, as every write after a failed one
    return;
  }
  behind_->give(owned_, len_);
  data_ = owned_.get();
  ++blocksBehind_;
  emptied();
}

void DosWriter::writeOut(const char* data, std::size_t n) {
  if (error_) return;
  if (sink_ != nullptr) {
    sink_->append(data, n);
    written_ += n;
    return;
  }
  const std::size_t done = writeAll(fd_, data, n);
  written_ += done;
  if (done < n) {
    error_ = true;
    reason_ = errno;
  }
}

void DosWriter::gather(std::chrono::nanoseconds interval) {
  settle();
  gather_ = interval;
}

// After a put(): an immediate stream writes now, or, gathering, when the interval
// since its last write has passed.
void DosWriter::putDone() {
  if (gather_.count() == 0) {
    flush();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!wroteYet_ || now - lastWrite_ >= gather_) {
    flush();
    lastWrite_ = now;
    wroteYet_ = true;
  }
}

bool isTerminal(int fd) {
#if defined(__EMSCRIPTEN__)
  // The browser page shows the console in a box of text, which redraws nothing.
  static_cast<void>(fd);
  return false;
#else
  return ::isatty(fd) == 1;
#endif
}

bool DosWriter::terminal() const { return sink_ == nullptr && fd_ >= 0 && isTerminal(fd_); }

int DosWriter::columns() const {
  winsize ws{};
  if (!terminal() || ::ioctl(fd_, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void DosWriter::put(std::string_view text) {
  // The buffer is never left full: a block goes out as soon as its last byte is
  // written, so that every write but the last is exactly the buffer's size. A line
  // feed on the last free byte puts its carriage return there and the line feed at
  // the start of the next block.
  if (tie_ != nullptr) tie_->settle();
  if (!text.empty()) midLine_ = text.back() != '\n';
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    std::size_t span = static_cast<std::size_t>(end - p);
    if (span > cap_ - len_) span = cap_ - len_;
    const void* lf = std::memchr(p, '\n', span);
    if (lf != nullptr) span = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
    std::memcpy(data_ + len_, p, span);
    len_ += span;
    p += span;
    if (lf != nullptr) {
      data_[len_++] = '\r';  // span < cap_ - len_ before: the carriage return fits
      if (len_ == cap_) flushFull();
      data_[len_++] = '\n';
      ++p;
    }
    if (len_ == cap_) flushFull();
  }
  if (immediate_) putDone();
}

void DosWriter::putBytesInBlocks(std::string_view bytes) {
  if (tie_ != nullptr) tie_->settle();
  if (!bytes.empty()) midLine_ = bytes.back() != '\n';
  while (!bytes.empty()) {
    std::size_t span = bytes.size();
    if (span > cap_ - len_) span = cap_ - len_;
    std::memcpy(data_ + len_, bytes.data(), span);
    len_ += span;
    bytes.remove_prefix(span);
    if (len_ == cap_) flushFull();
  }
  if (immediate_) putDone();
}

void DosWriter::putInt(long value, int width) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  const int n = static_cast<int>(res.ptr - digits);
  for (int i = n; i < width; ++i) put(' ');
  put(std::string_view(digits, static_cast<std::size_t>(n)));
}

void DosWriter::putFileBytes(int fd) {
  off_t at = 0;
  while (!error()) {
    const ssize_t got = ::pread(fd, data_ + len_, cap_ - len_, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = true;
      return;
    }
    if (got == 0) break;
    len_ += static_cast<std::size_t>(got);
    at += got;
    if (len_ == cap_) flushFull();
  }
  if (immediate_) putDone();
}

bool DosWriter::flush() {
  if (!drain()) {
    // A block written behind failed: the error sticks, and what is buffered is dropped.
    error_ = true;
  }
  if (len_ > 0) writeOut(data_, len_);
  emptied();
  return !error_;
}

bool DosWriter::close() {
  bool ok = flush();
  behind_.reset();
  if (owns_ && fd_ >= 0) {
    if (::close(fd_) != 0) {
      ok = false;
      if (reason_ == 0) reason_ = errno;
    }
    fd_ = -1;
    owns_ = false;
    if (!ok) error_ = true;
  }
  return ok;
}

}  // namespace kirolane
