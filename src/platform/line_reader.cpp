#include "platform/line_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/reports.h"
#include "base/simd.h"
#include "platform/text_writer.h"

namespace kirolane {

namespace {

constexpr char kCtrlZ = '\x1a';
constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
// A reader that converts its bytes (decodeFrom) reads the source in blocks that
// fill a read block once converted, at the most.
constexpr std::size_t kSourceBlock = (kReadBlock - 1) / ToUtf8::kMaxGrowth;
// The line-byte marks are made in whole 64-byte groups, up to 63 bytes past the
// data, which the buffer must hold: at most kMaxPeek bytes kept from the last
// block plus a new block, rounded up to 64. A reader that meets a longer line with
// a long limit grows once to the long size, which holds kMaxLongLimit bytes kept.
constexpr std::size_t kReadBufSize = kReadBlock + DosReader::kMaxPeek + 64;
constexpr std::size_t kLongBufSize = kReadBlock + DosReader::kMaxLongLimit + 64;
// A reader that holds a reference (hold) grows once to this size when the held
// bytes and the line being read no longer fit the standing buffer.
constexpr std::size_t kHoldBufSize = kReadBlock + DosReader::kMaxHeld + DosReader::kMaxPeek + 64;
constexpr std::size_t markWords(std::size_t bufSize) { return bufSize / 64 + 1; }

// markLineBytes sets marks[i / 64] bit i % 64 for every line feed, carriage return
// and zero byte at p[i], 0 <= i < n, and clears the bits of the bytes from n to the
// end of the last word; it returns kSawCtrlZ when it saw a Ctrl-Z among those bytes
// and kSawHigh when it saw one above 0x7F (found in the same pass, so that the data
// need not be scanned for them again; bytes up to 63 past the data count too). It
// reads up to 63 bytes past p + n. The AVX2 form takes
// half the instructions of the SSE2 one; which one runs is decided once.

constexpr unsigned kSawCtrlZ = 1;
constexpr unsigned kSawHigh = 2;

void clearMarksPastEnd(std::size_t n, std::uint64_t* marks) {
  if (n % 64 != 0) marks[n / 64] &= ~std::uint64_t{0} >> (64 - n % 64);
}

#if defined(KIROLANE_SSE2)
unsigned markLineBytesSse2(const char* p, std::size_t n, std::uint64_t* marks) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
  __m128i seenCtrlZ = _mm_setzero_si128();
  __m128i seenHigh = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += 64) {
    std::uint64_t word = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + std::size_t{16} * k));
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                       _mm_cmpeq_epi8(v, zero));
      seenCtrlZ = _mm_or_si128(seenCtrlZ, _mm_cmpeq_epi8(v, ctrlZ));
      seenHigh = _mm_or_si128(seenHigh, v);
      word |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hit)))
              << (16 * k);
    }
    marks[i / 64] = word;
  }
  clearMarksPastEnd(n, marks);
  return (_mm_movemask_epi8(seenCtrlZ) != 0 ? kSawCtrlZ : 0) |
         (_mm_movemask_epi8(seenHigh) != 0 ? kSawHigh : 0);
}
#else
unsigned markLineBytesPlain(const char* p, std::size_t n, std::uint64_t* marks) {
  bool seenCtrlZ = false;
  unsigned char seenHigh = 0;
  for (std::size_t i = 0; i < n; i += 64) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 64; ++k) {
      const char c = p[i + k];
      if (c == '\n' || c == '\r' || c == '\0') word |= std::uint64_t{1} << k;
      seenCtrlZ |= (c == kCtrlZ);
      seenHigh |= static_cast<unsigned char>(c);
    }
    marks[i / 64] = word;
  }
  clearMarksPastEnd(n, marks);
  return (seenCtrlZ ? kSawCtrlZ : 0) | ((seenHigh & 0x80) != 0 ? kSawHigh : 0);
}
#endif

#if defined(KIROLANE_AVX2)
// The marks of the 32 bytes at q, as the low 32 bits; Ctrl-Z bytes are added to
// `seenCtrlZ`, all bytes to `seenHigh`.
__attribute__((target("avx2"))) inline std::uint64_t avx2Marks32(const char* q, __m256i* seenCtrlZ,
                                                                 __m256i* seenHigh) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i hit = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                                      _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))),
                                      _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
  *seenCtrlZ = _mm256_or_si256(*seenCtrlZ, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kCtrlZ)));
  *seenHigh = _mm256_or_si256(*seenHigh, v);
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hit)));
}

__attribute__((target("avx2"))) unsigned markLineBytesAvx2(const char* p, std::size_t n,
                                                           std::uint64_t* marks) {
  __m256i seenCtrlZ = _mm256_setzero_si256();
  __m256i seenHigh = _mm256_setzero_si256();
  for (std::size_t i = 0; i < n; i += 64) {
    marks[i / 64] = avx2Marks32(p + i, &seenCtrlZ, &seenHigh) |
                    (avx2Marks32(p + i + 32, &seenCtrlZ, &seenHigh) << 32);
  }
  clearMarksPastEnd(n, marks);
  return (_mm256_movemask_epi8(seenCtrlZ) != 0 ? kSawCtrlZ : 0) |
         (_mm256_movemask_epi8(seenHigh) != 0 ? kSawHigh : 0);
}
#endif

using MarkFn = unsigned (*)(const char*, std::size_t, std::uint64_t*);

MarkFn pickMarkLineBytes() {
#if defined(KIROLANE_AVX2)
  if (simdWidth() == SimdWidth::kAvx2) return markLineBytesAvx2;
#endif
#if defined(KIROLANE_SSE2)
  return markLineBytesSse2;
#else
  return markLineBytesPlain;
#endif
}

unsigned markLineBytes(const char* p, std::size_t n, std::uint64_t* marks) {
  static const MarkFn mark = pickMarkLineBytes();
  return mark(p, n, marks);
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
    : fd_(fd),
      owns_(owns),
      buf_(new char[kReadBufSize]()),
      bufSize_(kReadBufSize),
      marks_(new std::uint64_t[markWords(kReadBufSize)]()) {}

DosReader::DosReader(std::string_view bytes)
    : mem_(bytes.data()),
      memLeft_(bytes.size()),
      memAll_(bytes),
      buf_(new char[kReadBufSize]()),
      bufSize_(kReadBufSize),
      marks_(new std::uint64_t[markWords(kReadBufSize)]()) {}

DosReader::DosReader(Source& source)
    : source_(&source),
      buf_(new char[kReadBufSize]()),
      bufSize_(kReadBufSize),
      marks_(new std::uint64_t[markWords(kReadBufSize)]()) {}

DosReader::~DosReader() {
  if (owns_ && fd_ >= 0) ::close(fd_);
}

bool DosReader::rewind() {
  if (source_ != nullptr) {
    if (!source_->rewind()) return false;
  } else if (fd_ >= 0) {
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
  } else {
    mem_ = memAll_.data();
    memLeft_ = memAll_.size();
  }
  pos_ = 0;
  end_ = 0;
  hold_ = kNoHold;
  atEnd_ = false;
  ctrlZ_ = false;
  afterCtrlZ_ = afterCtrlZEnd_ = 0;
  error_ = false;
  lineHoldsZero_ = false;
  bytesRead_ = 0;
  utf8_ = {};
  checked_ = highEnd_ = 0;
  if (toUtf8_) toUtf8_->restart();
  // The first bytes say again whether the data are inflated (by the same inflate,
  // from their start).
  sniffGzip_ = inflateGzip_;
  gzActive_ = false;
  broken_ = false;
  brokenAt_ = 0;
  return true;
}

void DosReader::tie(DosWriter* out) {
  struct stat st;
  const bool mayWait = fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode));
  tie_ = mayWait ? out : nullptr;
}

void DosReader::decodeFrom(Encoding encoding) {
  if (encoding == Encoding::kUtf8) {
    encoding_ = encoding;
    toUtf8_.reset();
    return;
  }
  auto toUtf8 = std::make_unique<ToUtf8>();
  sourceBlock_.reset(new char[kSourceBlock]);
  // A converter that cannot be had ends the run: its output would hold U+FFFD for
  // every byte above 0x7F.
  if (!toUtf8->setUp(encoding)) {
    const int why = errno;
    if (why == ENOMEM) fatalError(kDecodeNoMemory);
    FatalError report = kNoConverter;
    report.reason = why;
    throw report;
  }
  toUtf8_ = std::move(toUtf8);
  encoding_ = encoding;
}

// The bytes of the source, converted when the reader has a character set: a
// block of source bytes that, converted, fills at most `n` bytes.
long DosReader::readRaw(char* dst, std::size_t n) {
  if (!toUtf8_) return readSource(dst, n);
  std::size_t want = (n - 1) / ToUtf8::kMaxGrowth;
  if (want > kSourceBlock) want = kSourceBlock;
  const long got = readSource(sourceBlock_.get(), want);
  if (got <= 0) return got;
  return static_cast<long>(
      toUtf8_->convert(std::string_view(sourceBlock_.get(), static_cast<std::size_t>(got)), dst));
}

long DosReader::readSource(char* dst, std::size_t n) {
  if (gzActive_) return readInflated(dst, n);
  if (sniffGzip_) return startSource(dst, n);
  return readInput(dst, n);
}

// The first read of a reader that inflates gzip data: the source's first bytes
// say whether it is (two of them at least, unless it ends before).
long DosReader::startSource(char* dst, std::size_t n) {
  sniffGzip_ = false;
  long got = readInput(dst, n);
  if (got == 1 && n > 1) {
    const long more = readInput(dst + 1, n - 1);
    if (more < 0) return more;
    got += more;
  }
  if (got < 2 || !canInflate() ||
      !looksGzipped(std::string_view(dst, static_cast<std::size_t>(got)))) {
    return got;
  }
  const std::string_view head(dst, static_cast<std::size_t>(got));
  if (gz_) {
    gz_->restart(head);
  } else {
    gz_ = std::make_unique<GzipStream>(head, pullCompressed, this);
  }
  gzActive_ = true;
  return readInflated(dst, n);
}

long DosReader::pullCompressed(void* reader, char* dst, std::size_t n) {
  return static_cast<DosReader*>(reader)->readInput(dst, n);
}

long DosReader::readInflated(char* dst, std::size_t n) {
  const long got = gz_->read(dst, n);
  if (got == -2) {
    broken_ = true;
    brokenAt_ = gz_->brokenAt();
    brokenReport_ = kBrokenGzip;
    brokenReport_.byte = static_cast<long long>(brokenAt_);
    return -1;
  }
  return got;
}

long DosReader::readInput(char* dst, std::size_t n) {
  long got = 0;
  if (source_ != nullptr) {
    got = source_->read(dst, n);
  } else if (fd_ < 0) {
    const std::size_t take = n < memLeft_ ? n : memLeft_;
    if (take > 0) std::memcpy(dst, mem_, take);
    mem_ += take;
    memLeft_ -= take;
    got = static_cast<long>(take);
  } else {
    if (tie_ != nullptr) tie_->settle();
    do {
      got = static_cast<long>(::read(fd_, dst, n));
    } while (got < 0 && errno == EINTR);
  }
  if (got > 0) bytesRead_ += static_cast<std::uint64_t>(got);
  return got;
}

// Moves the unread bytes to the front and appends the next block. Returns false
// when nothing could be added (end of data or a read error). The marks are made
// anew for all of [0, end_), the kept bytes too: they may have moved.
bool DosReader::refill() {
  // A held reference keeps its bytes from its first line on (see hold()), up to
  // kMaxHeld of them.
  if (hold_ != kNoHold && pos_ - hold_ > kMaxHeld) {
    letGo_(owner_);
    hold_ = kNoHold;
  }
  const std::size_t from = hold_ < pos_ ? hold_ : pos_;
  const std::size_t keep = end_ - from;
  // The bytes before `from` were handed out and go now: checked first.
  if (!toUtf8_) checkConsumed(from);
  if (keep + kReadBlock + 64 > bufSize_) {
    // Only a read with a long limit, or a held reference, keeps more than kMaxPeek
    // bytes: the buffer grows, once to each size, and keeps it (memory stays flat
    // from here on: the caller gives up a hold of more than kMaxHeld bytes).
    std::size_t size = keep <= kMaxHeld + kMaxPeek ? kHoldBufSize : kLongBufSize;
    if (size < keep + kReadBlock + 64) size = keep + kReadBlock + 64;
    std::unique_ptr<char[]> grown(new char[size]());
    std::memcpy(grown.get(), buf_.get() + from, keep);
    buf_ = std::move(grown);
    marks_.reset(new std::uint64_t[markWords(size)]());
    bufSize_ = size;
  } else if (keep > 0 && from > 0) {
    std::memmove(buf_.get(), buf_.get() + from, keep);
  }
  if (hold_ != kNoHold) hold_ -= from;
  pos_ -= from;
  checked_ -= from;
  highEnd_ = highEnd_ > from ? highEnd_ - from : 0;
  end_ = keep;
  const std::size_t start = end_;
  bool more = appendBlock();
  const unsigned saw = markLineBytes(buf_.get(), end_, marks_.get());
  if ((saw & kSawCtrlZ) != 0) {
    // The marks look at whole 64-byte groups, so the Ctrl-Z seen may lie past the
    // data; when it is in the new block, the data end there (the kept bytes hold
    // none: they were cut before).
    const char* from = buf_.get() + start;
    if (const void* z = std::memchr(from, kCtrlZ, end_ - start)) {
      afterCtrlZ_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_.get()) + 1;
      afterCtrlZEnd_ = end_;
      end_ = afterCtrlZ_ - 1;
      atEnd_ = true;
      ctrlZ_ = true;
      clearMarksPastEnd(end_, marks_.get());
      more = end_ > start;
    }
  }
  // Checked as UTF-8 as they are handed out, and only where a block held a byte
  // above 0x7F: ASCII costs nothing more.
  if ((saw & kSawHigh) != 0) highEnd_ = end_;
  return more;
}

// Reads the next block after end_, raw (refill() cuts it at a Ctrl-Z). Returns
// false when nothing could be added.
bool DosReader::appendBlock() {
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
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool DosReader::dataAfterCtrlZ() {
  if (!ctrlZ_ || error_) return false;
  // The data handed out are checked before the reads below take their place.
  if (!toUtf8_) checkConsumed(pos_);
  // The bytes of the block after the Ctrl-Z, then the rest of the source, read
  // into the buffer, whose lines have all been handed out.
  auto holdsData = [](const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] != '\n' && p[i] != '\r' && p[i] != kCtrlZ) return true;
    }
    return false;
  };
  bool data = holdsData(buf_.get() + afterCtrlZ_, afterCtrlZEnd_ - afterCtrlZ_);
  afterCtrlZ_ = afterCtrlZEnd_ = 0;
  while (!data) {
    const long got = readRaw(buf_.get(), kReadBlock);
    if (got <= 0) break;
    data = holdsData(buf_.get(), static_cast<std::size_t>(got));
  }
  pos_ = end_ = 0;
  checked_ = highEnd_ = 0;
  hold_ = kNoHold;
  ctrlZ_ = false;
  return data;
}

// Feeds the UTF-8 check the bytes handed out in [checked_, upto), where any of
// them may be above 0x7F or a character goes on into them.
void DosReader::checkConsumed(std::size_t upto) {
  if (upto <= checked_) return;
  if (checked_ < highEnd_ || utf8_.midCharacter()) {
    utf8_.feed(buf_.get() + checked_, upto - checked_);
  }
  checked_ = upto;
}

bool DosReader::skipByteOrderMark() {
  if (toUtf8_) return false;
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (!peek(kMark.size()).starts_with(kMark)) return false;
  pos_ += kMark.size();
  return true;
}

std::string_view DosReader::peek(std::size_t want) {
  while (end_ - pos_ < want && refill()) {
  }
  return std::string_view(buf_.get() + pos_, end_ - pos_);
}

// The first marked byte in [from, stop), or stop.
std::size_t DosReader::nextMark(std::size_t from, std::size_t stop) const {
  if (from >= stop) return stop;
  std::size_t w = from / 64;
  const std::size_t lastWord = (stop - 1) / 64;
  std::uint64_t bits = marks_[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++w > lastWord) return stop;
    bits = marks_[w];
  }
  const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  return at < stop ? at : stop;
}

// Every line that the inline readLine() does not hand out itself.
bool DosReader::readLineGenerally(std::size_t limit, std::string_view* raw) {
  // The usual line ends in LF or CR LF and holds no other carriage return and no
  // zero byte: it is handed out where it lies, its CR LF made a LF. Its end is the
  // next marked byte (the marks of a block are made once, when it is read).
  for (;;) {
    char* start = buf_.get() + pos_;
    const std::size_t avail = end_ - pos_;
    const std::size_t plain = nextMark(pos_, pos_ + (avail < limit + 1 ? avail : limit + 1)) - pos_;
    const char* hit = start + plain;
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

// Every other line: cooked in place byte by byte, reading on as needed. The
// cooking moves bytes over those it drops, so the UTF-8 check takes each byte of
// the line as it came, before it is moved, and the line's bytes count as checked.
bool DosReader::readLineSlowly(std::size_t limit, std::string_view* raw) {
  if (!toUtf8_) checkConsumed(pos_);
  std::size_t out = pos_;  // end of the line's cooked characters
  std::size_t in = pos_;   // next raw byte
  bool zero = false;
  char* buf = buf_.get();
  for (;;) {
    if (in == end_) {
      // Only the cooked characters are left; keep them and read on. Those were
      // checked as they came.
      end_ = out;
      checked_ = out;
      const std::size_t cooked = out - pos_;
      const bool more = refill();
      buf = buf_.get();
      out = in = pos_ + cooked;  // the line's start moved to pos_
      if (!more) {
        // A read error drops the partial line, as a C line read does.
        if (error_ || cooked == 0) return false;
        break;
      }
    }
    if (!toUtf8_ && (in < highEnd_ || utf8_.midCharacter())) utf8_.feed(buf + in, 1);
    const char c = buf[in++];
    if (c == '\r') continue;
    buf[out++] = c;
    if (c == '\0') zero = true;
    if (c == '\n' || out - pos_ == limit) break;
  }
  *raw = std::string_view(buf + pos_, out - pos_);
  pos_ = in;
  if (!toUtf8_) checked_ = in;
  lineHoldsZero_ = zero;
  return true;
}

}  // namespace kirolane
