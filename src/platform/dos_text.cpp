#include "platform/dos_text.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kirolane {

namespace {

constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kConsoleBlock = 512;
// The line scan reads whole 32-byte groups, up to 31 bytes past the data.
constexpr std::size_t kScanSlack = 32;
constexpr std::size_t kReadBufSize = kReadBlock + DosReader::kMaxLimit + 1 + kScanSlack;

// The first line feed, carriage return or zero byte in [p, p + n), or p + n.
// Reads up to 31 bytes past p + n, which the caller's buffer must hold.
const char* findLineByte(const char* p, std::size_t n) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  auto hits = [&](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                     _mm_cmpeq_epi8(v, zero));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hit));
  };
  for (std::size_t i = 0; i < n; i += 32) {
    if (const std::uint32_t mask = hits(p + i) | (hits(p + i + 16) << 16)) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      return p + (at < n ? at : n);
    }
  }
  return p + n;
#else
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '\n' || p[i] == '\r' || p[i] == '\0') return p + i;
  }
  return p + n;
#endif
}

}  // namespace

std::string_view asCString(std::string_view raw) {
  const void* zero = std::memchr(raw.data(), '\0', raw.size());
  if (zero == nullptr) return raw;
  return raw.substr(0, static_cast<const char*>(zero) - raw.data());
}

// ---- DosReader ----
//
// The buffer holds raw bytes: the carriage returns are dropped line by line as the
// lines are handed out. A Ctrl-Z ends the data where a read finds it.

DosReader::DosReader(int fd, bool owns)
    : fd_(fd), owns_(owns), buf_(new char[kReadBufSize]()) {}

DosReader::DosReader(std::string_view bytes)
    : mem_(bytes.data()), memLeft_(bytes.size()), buf_(new char[kReadBufSize]()) {}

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

// Moves the unread bytes to the front and appends the next block. Returns false
// when nothing could be added (end of data or a read error).
bool DosReader::refill() {
  const std::size_t keep = end_ - pos_;
  if (keep > 0 && pos_ > 0) std::memmove(buf_.get(), buf_.get() + pos_, keep);
  pos_ = 0;
  end_ = keep;
  if (atEnd_ || error_) return false;
  char* dst = buf_.get() + end_;
  // Whole blocks keep the reads of a file on page boundaries.
  const long got = readRaw(dst, kReadBlock);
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
    n = static_cast<std::size_t>(static_cast<const char*>(z) - dst);
    atEnd_ = true;
  }
  end_ += n;
  return n > 0;
}

bool DosReader::readLine(std::size_t limit, std::string_view* raw) {
  // The usual line ends in LF or CR LF and holds no other carriage return and no
  // zero byte: it is handed out where it lies, its CR LF made a LF.
  for (;;) {
    char* start = buf_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const char* hit = findLineByte(start, avail < limit + 1 ? avail : limit + 1);
    const std::size_t plain = static_cast<std::size_t>(hit - start);
    if (plain >= limit) {
      // A line longer than the read: its first `limit` characters.
      *raw = std::string_view(start, limit);
      pos_ += limit;
      lineHoldsZero_ = false;
      return true;
    }
    if (plain < avail) {
      if (*hit == '\n') {
        *raw = std::string_view(start, plain + 1);
        pos_ += plain + 1;
        lineHoldsZero_ = false;
        return true;
      }
      if (*hit == '\r' && plain + 1 < avail && hit[1] == '\n') {
        start[plain] = '\n';
        *raw = std::string_view(start, plain + 1);
        pos_ += plain + 2;
        lineHoldsZero_ = false;
        return true;
      }
      // A carriage return at the end of the data may still be followed by a LF.
      if (!(*hit == '\r' && plain + 1 == avail) || !refill()) return readLineSlowly(limit, raw);
      continue;
    }
    // Fewer than `limit` plain bytes and no line end yet: read on.
    if (!refill()) return readLineSlowly(limit, raw);
  }
}

// Every other line: cooked in place byte by byte, reading on as needed.
bool DosReader::readLineSlowly(std::size_t limit, std::string_view* raw) {
  std::size_t out = pos_;  // end of the line's cooked characters
  std::size_t in = pos_;   // next raw byte
  bool zero = false;
  char* buf = buf_.get();
  for (;;) {
    if (in == end_) {
      // Only the cooked characters are left; keep them and read on.
      end_ = out;
      const std::size_t cooked = out - pos_;
      const bool more = refill();
      buf = buf_.get();
      out = in = cooked;
      if (!more) {
        // A read error drops the partial line, as a C line read does.
        if (error_ || cooked == 0) return false;
        break;
      }
    }
    const char c = buf[in++];
    if (c == '\r') continue;
    buf[out++] = c;
    if (c == '\0') zero = true;
    if (c == '\n' || out - pos_ == limit) break;
  }
  *raw = std::string_view(buf + pos_, out - pos_);
  pos_ = in;
  lineHoldsZero_ = zero;
  return true;
}

bool DosReader::readCLine(std::size_t limit, std::string_view* line) {
  if (!readLine(limit, line)) return false;
  if (lineHoldsZero_) *line = asCString(*line);
  return true;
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
