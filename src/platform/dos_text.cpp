#include "platform/dos_text.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace kirolane {

namespace {

constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kConsoleBlock = 512;

// Drops the carriage returns from buf[0, n) in place and returns the new length.
std::size_t dropCarriageReturns(char* buf, std::size_t n) {
  char* cr = static_cast<char*>(std::memchr(buf, '\r', n));
  if (cr == nullptr) return n;
  char* out = cr;
  const char* in = cr + 1;
  const char* end = buf + n;
  while (in < end) {
    const char* next = static_cast<const char*>(std::memchr(in, '\r', end - in));
    const std::size_t span = (next ? next : end) - in;
    std::memmove(out, in, span);
    out += span;
    in += span + 1;
  }
  return out - buf;
}

}  // namespace

std::string_view asCString(std::string_view raw) {
  const void* zero = std::memchr(raw.data(), '\0', raw.size());
  if (zero == nullptr) return raw;
  return raw.substr(0, static_cast<const char*>(zero) - raw.data());
}

// ---- DosReader ----

DosReader::DosReader(int fd, bool owns)
    : fd_(fd), owns_(owns), buf_(new char[kReadBlock + kMaxLimit]) {}

DosReader::DosReader(std::string_view bytes)
    : mem_(bytes.data()), memLeft_(bytes.size()), buf_(new char[kReadBlock + kMaxLimit]) {}

DosReader::~DosReader() {
  if (owns_ && fd_ >= 0) ::close(fd_);
}

long DosReader::readRaw(char* dst, std::size_t n) {
  if (fd_ < 0) {
    const std::size_t take = n < memLeft_ ? n : memLeft_;
    if (take > 0) std::memcpy(dst, mem_, take);
    mem_ += take;
    memLeft_ -= take;
    return static_cast<long>(take);
  }
  for (;;) {
    const ssize_t got = ::read(fd_, dst, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Moves the unread bytes to the front and appends the next cooked block. Returns
// false when nothing could be added (end of data or a read error).
bool DosReader::refill() {
  if (atEnd_ || error_) return false;
  const std::size_t keep = end_ - pos_;
  if (keep > 0 && pos_ > 0) std::memmove(buf_.get(), buf_.get() + pos_, keep);
  pos_ = 0;
  end_ = keep;
  const std::size_t room = kReadBlock + kMaxLimit - keep;
  for (;;) {
    char* dst = buf_.get() + end_;
    const long got = readRaw(dst, room);
    if (got < 0) {
      error_ = true;
      return false;
    }
    if (got == 0) {
      atEnd_ = true;
      return false;
    }
    std::size_t n = static_cast<std::size_t>(got);
    if (const void* z = std::memchr(dst, kCtrlZ, n)) {
      n = static_cast<const char*>(z) - dst;
      atEnd_ = true;
    }
    n = dropCarriageReturns(dst, n);
    end_ += n;
    // A block of nothing but carriage returns adds no byte: read on.
    if (n > 0 || atEnd_) return n > 0;
  }
}

bool DosReader::readLine(std::size_t limit, std::string_view* raw) {
  for (;;) {
    const char* start = buf_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const std::size_t look = avail < limit ? avail : limit;
    const void* lf = std::memchr(start, '\n', look);
    std::size_t len = 0;
    if (lf != nullptr) {
      len = static_cast<const char*>(lf) - start + 1;
    } else if (avail >= limit) {
      len = limit;
    } else if (!refill()) {
      // A read error drops the partial line, as a C line read does.
      if (error_ || avail == 0) return false;
      len = avail;  // the last line, without a line feed
    } else {
      continue;
    }
    *raw = std::string_view(buf_.get() + pos_, len);
    pos_ += len;
    return true;
  }
}

// ---- DosWriter ----

DosWriter::DosWriter(int fd, std::size_t bufSize, bool immediate, bool owns)
    : fd_(fd),
      owns_(owns),
      immediate_(immediate),
      buf_(new char[bufSize < 2 ? 2 : bufSize]),
      cap_(bufSize < 2 ? 2 : bufSize) {}

DosWriter::DosWriter(std::string* sink, bool immediate)
    : immediate_(immediate), sink_(sink), buf_(new char[kReadBlock]), cap_(kReadBlock) {}

DosWriter::~DosWriter() { close(); }

void DosWriter::writeOut(const char* data, std::size_t n) {
  if (error_) return;
  if (sink_ != nullptr) {
    sink_->append(data, n);
    return;
  }
  while (n > 0) {
    const ssize_t done = ::write(fd_, data, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      error_ = true;
      return;
    }
    data += done;
    n -= static_cast<std::size_t>(done);
  }
}

void DosWriter::put(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (len_ + 2 > cap_) flush();
    // Copy up to the next line feed, as much as fits with room for a CR LF.
    std::size_t room = cap_ - len_ - 1;
    std::size_t span = static_cast<std::size_t>(end - p);
    if (span > room) span = room;
    const void* lf = std::memchr(p, '\n', span);
    if (lf != nullptr) span = static_cast<const char*>(lf) - p;
    std::memcpy(buf_.get() + len_, p, span);
    len_ += span;
    p += span;
    if (lf != nullptr) {
      buf_[len_++] = '\r';
      buf_[len_++] = '\n';
      ++p;
    }
  }
  if (immediate_) flush();
}

void DosWriter::putInt(long value, int width) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  const int n = static_cast<int>(res.ptr - digits);
  for (int i = n; i < width; ++i) put(' ');
  put(std::string_view(digits, static_cast<std::size_t>(n)));
}

bool DosWriter::flush() {
  if (len_ > 0) {
    writeOut(buf_.get(), len_);
    len_ = 0;
  }
  return !error_;
}

bool DosWriter::close() {
  bool ok = flush();
  if (owns_ && fd_ >= 0) {
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    owns_ = false;
    if (!ok) error_ = true;
  }
  return ok;
}

// ---- console ----

namespace {

DosReader* inOverride = nullptr;
DosWriter* outOverride = nullptr;
DosWriter* errOverride = nullptr;

}  // namespace

DosReader& conIn() {
  static DosReader in(STDIN_FILENO, false);
  return inOverride ? *inOverride : in;
}

DosWriter& conOut() {
  static DosWriter out(STDOUT_FILENO, kConsoleBlock, isatty(STDOUT_FILENO) == 1, false);
  return outOverride ? *outOverride : out;
}

DosWriter& conErr() {
  static DosWriter err(STDERR_FILENO, kConsoleBlock, true, false);
  return errOverride ? *errOverride : err;
}

void redirectConsole(DosReader* in, DosWriter* out, DosWriter* err) {
  inOverride = in;
  outOverride = out;
  errOverride = err;
}

}  // namespace kirolane
