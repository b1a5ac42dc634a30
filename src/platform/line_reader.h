// The line reader: every byte stream the program reads (an input file, a
// configuration file, standard input, bytes in memory, a source of the caller's)
// handed out line by line as views into a block buffer, with no system call and
// no heap allocation per line. Carriage returns are dropped and a Ctrl-Z (0x1A)
// ends the data; on request gzip data are inflated and another character set is
// converted to UTF-8, and the reader says whether the bytes were UTF-8.
//
// Layer: platform. Keeps no process-wide state, reads no table and ends no run: a
// failed read sets the reader's error state, which the caller checks.
#ifndef KIROLANE_PLATFORM_LINE_READER_H_
#define KIROLANE_PLATFORM_LINE_READER_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/fatal.h"
#include "base/program_limits.h"
#include "platform/char_set.h"
#include "platform/gzip_stream.h"

namespace kirolane {

/// The part of a line that a C string holds: everything before the first zero byte.
std::string_view asCString(std::string_view raw);

class DosWriter;

/// A read stream over a file descriptor, a block of memory or a source of the
/// caller's.
class DosReader {
 public:
  /// Where raw bytes come from when they are neither a descriptor nor memory.
  class Source {
   public:
    virtual ~Source() = default;
    /// Reads up to `n` bytes into `dst`. Returns how many, 0 at the end of the
    /// data, or -1 for a read error.
    virtual long read(char* dst, std::size_t n) = 0;
    /// Starts the data over from their first byte; false when it cannot.
    virtual bool rewind() { return false; }
    /// The fatal error that ended the data early, once read() has returned -1
    /// for it (nullptr: a plain read error, or none).
    virtual const FatalError* failure() const { return nullptr; }
    /// How many bytes of the data under it the source has read, when its bytes
    /// are made of others (-1: its own bytes are the data's).
    virtual long long bytesUnder() const { return -1; }
  };

  /// Reads the descriptor; closes it on destruction when `owns` is true.
  explicit DosReader(int fd, bool owns = true);
  /// Reads `bytes`, which must outlive the reader.
  explicit DosReader(std::string_view bytes);
  /// Reads from `source`, which must outlive the reader.
  explicit DosReader(Source& source);
  ~DosReader();
  DosReader(const DosReader&) = delete;
  DosReader& operator=(const DosReader&) = delete;

  /// Reads the next line the way a bounded C line read does: at most `limit`
  /// characters, up to and including the line feed when it fits, so that a longer
  /// line arrives in pieces. Returns false at the end of the data with nothing read,
  /// or when a read error occurs (what was read of that line is dropped). `raw`
  /// stays valid until the next call; it may hold zero bytes (see asCString).
  /// A limit above kMaxLimit lets a line of more than kMaxLimit characters arrive
  /// whole: the first such line makes the buffer grow, once, to the size that
  /// kMaxLongLimit needs, and it stays that size.
  /// REQUIRES: 0 < limit <= kMaxLongLimit.
  bool readLine(std::size_t limit, std::string_view* raw) {
    // Inline, the way nearly every line goes: the first marked byte is a LF, or the
    // CR of a CR LF, within `limit` bytes and inside the data with the byte after
    // it. The line is handed out where it lies, a CR LF made a LF. More than
    // `limit` bytes are in the buffer for a short limit; a long one reaches past
    // them, and then the scan stops one byte before the data end.
    const std::size_t avail = end_ - pos_;
    if (avail > limit) {
      if (takeMarkedLine(limit, raw)) return true;
    } else if (avail > 1) {
      if (takeMarkedLine(avail - 1, raw)) return true;
    }
    return readLineGenerally(limit, raw);
  }

  /// True when the bytes not read yet that the buffer holds begin with `prefix`
  /// (false when it holds fewer). Reads nothing from the source.
  bool nextBegins(std::string_view prefix) const {
    return end_ - pos_ >= prefix.size() &&
           std::memcmp(buf_.get() + pos_, prefix.data(), prefix.size()) == 0;
  }

  /// Hands the lines that follow and begin with `prefix` to `take` one by one, each
  /// as readLine(limit) would hand it out but without its line end, for as long as
  /// the next line begins with `prefix`, lies whole in the buffer, ends in a LF or
  /// CR LF with no zero byte or lone CR before it, and `take` returns true for it
  /// (the line is then read, as by readLine). The first other line, and every line
  /// that needs a read of the source, is left for readLine. Reads nothing from the
  /// source. Returns how many lines were taken. REQUIRES: 0 < limit <=
  /// kMaxLongLimit.
  template <typename Take>
  std::size_t takeLinesBeginning(std::string_view prefix, std::size_t limit, Take&& take) {
    std::size_t taken = 0;
    while (nextBegins(prefix)) {
      const std::size_t avail = end_ - pos_;
      if (avail <= 1) break;
      const std::size_t scan = avail > limit ? limit : avail - 1;
      const std::size_t plain = nextMarkWithin(scan);
      if (plain >= scan) break;
      char* const start = buf_.get() + pos_;
      std::size_t next = plain + 1;
      if (start[plain] != '\n') {
        if (start[plain] != '\r' || start[plain + 1] != '\n') break;  // plain + 1 <= scan
        next = plain + 2;
      }
      if (!take(std::string_view(start, plain))) break;
      start[plain] = '\n';  // a CR LF made a LF, as readLine hands it out
      pos_ += next;
      lineHoldsZero_ = false;
      ++taken;
    }
    return taken;
  }

  /// Reads the next line as readLine() does and gives it as a C string holds it:
  /// up to its first zero byte.
  bool readCLine(std::size_t limit, std::string_view* line) {
    if (!readLine(limit, line)) return false;
    if (lineHoldsZero_) *line = asCString(*line);
    return true;
  }

  /// The bytes not read yet as they came from the source (carriage returns still
  /// in, the data cut at a Ctrl-Z), after reading on until at least `want` of them
  /// are there, or the data end, or a read fails. Nothing is consumed: the lines
  /// read afterwards are the same as without the look. Valid until the next call.
  /// REQUIRES: want <= kMaxPeek.
  std::string_view peek(std::size_t want);

  /// Hands out the bytes not read yet as they came from the source (carriage
  /// returns still in, the data cut at a Ctrl-Z), reading a block first when none
  /// are left, and consumes them: for a reader of the data that takes them whole
  /// instead of line by line. Empty at the end of the data or at a read error.
  /// Valid until the next call.
  std::string_view readBytes() {
    if (pos_ == end_ && !refill()) return {};
    const std::string_view bytes(buf_.get() + pos_, end_ - pos_);
    pos_ = end_;
    return bytes;
  }

  /// Passes over a UTF-8 byte-order mark (EF BB BF) that stands next, as at the
  /// start of the data, so that it is no part of the first line. Returns true
  /// when there was one. A reader that converts from another character set
  /// (decodeFrom) has none: its bytes are no UTF-8.
  bool skipByteOrderMark();

  /// From here on the bytes of the source are converted from `encoding` to UTF-8
  /// (platform/char_set.h) as each block is read, before anything else looks at
  /// them: the line ends, the carriage returns, the Ctrl-Z, peek() and the line
  /// limits all see the converted bytes; bytesRead() still counts the source's.
  /// kUtf8 changes nothing. REQUIRES: nothing read yet.
  /// Fatal "decodeFrom" / "Memory Allocation Error" / 120 when iconv runs out of
  /// memory setting the converter up, "decodeFrom" / "no converter for the
  /// character set" / 10 (with the system's reason) when it cannot give one.
  void decodeFrom(Encoding encoding);
  /// How many source bytes had no character in the reader's character set and
  /// were written as U+FFFD: since the start, or since the last rewind().
  std::uint64_t replacedBytes() const { return toUtf8_ ? toUtf8_->replaced() : 0; }
  /// True when the data handed out so far (up to a Ctrl-Z that ends them), taken
  /// as they are (no decodeFrom), held bytes that are not UTF-8: an old download
  /// in Latin-1, say. At the end of the data, a character cut off counts too.
  /// Bytes read ahead but not handed out do not count, so the answer does not
  /// depend on the sizes of the reads. Since the start, or since the last rewind().
  bool notUtf8() {
    if (toUtf8_) return false;
    checkConsumed(pos_);
    return utf8_.bad(atEnd_ && pos_ >= end_);
  }
  /// The character set the reader converts from (kUtf8: none).
  Encoding encoding() const { return encoding_; }

  /// Once the lines have been read to the end of the data: true when the data
  /// ended at a Ctrl-Z and the source holds bytes after it other than line ends
  /// and further Ctrl-Z bytes (which are dropped unread). Reads the source on
  /// until it finds one or ends. No line can be read afterwards.
  bool dataAfterCtrlZ();
  /// True once the data have ended at a Ctrl-Z (what follows it is no data).
  bool endedAtCtrlZ() const { return ctrlZ_; }

  /// From here on, when the source's first two bytes are the gzip magic, its
  /// bytes are inflated as they are read (platform/gzip_stream.h), below
  /// everything else the reader does: decodeFrom, the line ends, peek() and the
  /// lines see the inflated bytes; bytesRead() counts the compressed ones. A
  /// source that is no gzip data is read as it is. Decided at the first read
  /// (and again after rewind()). REQUIRES: nothing read yet.
  void inflateGzip() { inflateGzip_ = sniffGzip_ = true; }
  /// True when the source is gzip data being inflated.
  bool inflating() const { return gzActive_; }
  /// True when the gzip data proved corrupt or cut short (error() is then true
  /// too); brokenAt() is the offset of the compressed byte where.
  bool brokenStream() const { return broken_; }
  std::uint64_t brokenAt() const { return brokenAt_; }

  /// The fatal error that ended the data early: gzip data found broken (the
  /// line being read then, and the record, cut off with them: failureCutsRecord()),
  /// or what a source of the caller's says (Source::failure, which ends the data
  /// between records). nullptr when none did.
  const FatalError* failure() const {
    if (broken_) return &brokenReport_;
    return source_ != nullptr ? source_->failure() : nullptr;
  }
  bool failureCutsRecord() const { return broken_; }

  /// True once a read of the underlying source has failed.
  bool error() const { return error_; }

  /// How many bytes have been read from the source so far (whole blocks, read
  /// ahead of the lines handed out; bytes after a Ctrl-Z included): since the
  /// start, or since the last rewind(). For a source made of other data (the
  /// tagged text of XML) the bytes read of those (Source::bytesUnder).
  std::uint64_t bytesRead() const {
    if (source_ != nullptr) {
      if (const long long under = source_->bytesUnder(); under >= 0) {
        return static_cast<std::uint64_t>(under);
      }
    }
    return bytesRead_;
  }

  /// Starts the data over: the next line read is the first one, read again from
  /// offset 0 of the descriptor (a regular file) or from the start of the memory;
  /// a read error is forgotten; a source of the caller's starts over itself
  /// (Source::rewind). Returns false when the source cannot start over or the
  /// descriptor cannot be moved back; the reader is then left as it was.
  bool rewind();

  /// What a hold that has outgrown kMaxHeld bytes calls, with its `owner`: the
  /// caller copies what it needs of the held bytes (still at heldStart()) before
  /// they may go; the hold ends as it returns.
  using LetGo = void (*)(void* owner);
  /// Holds the bytes from `line` on, the start of a line just read (a view that
  /// readLine handed out and no later one): every refill keeps them, moved to the
  /// buffer's front, until release() or the next hold(), so that the texts of
  /// the lines read since stay readable, at heldStart() + their offset from
  /// `line` (their pointers change when the buffer moves). At least 64 bytes
  /// past the data's end lie in the buffer too, so a held text may be read in
  /// whole 16-byte groups. The buffer grows once for a hold of up to kMaxHeld
  /// bytes; a refill that finds more held calls `letGo` first, and keeps no more
  /// than a line read needs. rewind() and dataAfterCtrlZ() release the hold.
  void hold(const char* line, LetGo letGo, void* owner) {
    hold_ = static_cast<std::size_t>(line - buf_.get());
    letGo_ = letGo;
    owner_ = owner;
  }
  void release() { hold_ = kNoHold; }
  /// Where the held bytes begin now (valid until the next read).
  const char* heldStart() const { return buf_.get() + hold_; }

  /// Settles `out` (see DosWriter::settle) before every read that may wait: a read
  /// of a descriptor that is not a regular file (a terminal, a pipe). So a prompt
  /// is on the screen before the program waits for the answer. nullptr unties.
  void tie(DosWriter* out);

  /// The largest limit that the reader's standing buffer serves.
  static constexpr std::size_t kMaxLimit = 4096;
  /// The most that peek() can look ahead.
  static constexpr std::size_t kMaxPeek = kMaxLimit + 64;
  /// The largest limit at all: a line of 1 MiB with its line feed, read whole.
  static constexpr std::size_t kMaxLongLimit = kLongInputReadMax;
  /// The most held bytes (see hold()) that the buffer grows for.
  static constexpr std::size_t kMaxHeld = std::size_t{16} * 1024;

 private:
  bool refill();
  bool appendBlock();
  std::size_t nextMark(std::size_t from, std::size_t stop) const;
  bool readLineGenerally(std::size_t limit, std::string_view* raw);
  bool readLineSlowly(std::size_t limit, std::string_view* raw);
  // Hands out the line at pos_ when its end is a LF, or a CR LF, that lies within
  // `scan` bytes (scan < end_ - pos_). Returns false when it is not.
  bool takeMarkedLine(std::size_t scan, std::string_view* raw) {
    const std::size_t plain = nextMarkWithin(scan);
    if (plain >= scan) return false;
    char* start = buf_.get() + pos_;
    if (start[plain] == '\n') {
      *raw = std::string_view(start, plain + 1);
      pos_ += plain + 1;
      lineHoldsZero_ = false;
      return true;
    }
    if (start[plain] == '\r' && start[plain + 1] == '\n') {  // plain + 1 <= scan
      start[plain] = '\n';
      *raw = std::string_view(start, plain + 1);
      pos_ += plain + 2;
      lineHoldsZero_ = false;
      return true;
    }
    return false;
  }
  // How far past pos_ the first marked byte lies, searched up to pos_ + limit
  // (which must be inside the data); limit when there is none before it.
  std::size_t nextMarkWithin(std::size_t limit) const {
    std::size_t w = pos_ / 64;
    std::uint64_t bits = marks_[w] >> (pos_ % 64);
    if (bits != 0) {
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(bits));
      return at < limit ? at : limit;
    }
    const std::size_t lastWord = (pos_ + limit) / 64;
    while (++w <= lastWord) {
      if (marks_[w] != 0) {
        const std::size_t at =
            w * 64 + static_cast<std::size_t>(std::countr_zero(marks_[w])) - pos_;
        return at < limit ? at : limit;
      }
    }
    return limit;
  }
  long readRaw(char* dst, std::size_t n);
  long readSource(char* dst, std::size_t n);
  long readInput(char* dst, std::size_t n);
  long startSource(char* dst, std::size_t n);
  long readInflated(char* dst, std::size_t n);
  static long pullCompressed(void* reader, char* dst, std::size_t n);

  int fd_ = -1;
  bool owns_ = false;
  DosWriter* tie_ = nullptr;  // settled before each read of fd_
  Source* source_ = nullptr;
  const char* mem_ = nullptr;  // memory source, when fd_ is -1 and there is no source_
  std::size_t memLeft_ = 0;
  std::string_view memAll_;  // the whole memory source, for rewind()
  std::unique_ptr<char[]> buf_;
  std::size_t bufSize_ = 0;  // the standing size, or the long size once grown
  // One bit per byte of buf_, set for a line feed, carriage return or zero byte:
  // made for [0, end_) by every refill, so that a line's end is found with a bit
  // scan. Bytes that a line read rewrites are behind pos_ by then.
  std::unique_ptr<std::uint64_t[]> marks_;
  static constexpr std::size_t kNoHold = ~std::size_t{0};
  std::size_t hold_ = kNoHold;  // first held byte (see hold()), kNoHold for none
  LetGo letGo_ = nullptr;
  void* owner_ = nullptr;
  std::size_t pos_ = 0;  // first unread byte
  std::size_t end_ = 0;  // one past the last byte read (a Ctrl-Z and what follows cut off)
  bool atEnd_ = false;   // source exhausted or Ctrl-Z seen
  bool ctrlZ_ = false;   // the data ended at a Ctrl-Z
  // The bytes of the block read after that Ctrl-Z: [afterCtrlZ_, afterCtrlZEnd_).
  std::size_t afterCtrlZ_ = 0;
  std::size_t afterCtrlZEnd_ = 0;
  bool error_ = false;
  bool lineHoldsZero_ = false;   // the last line handed out holds a zero byte
  std::uint64_t bytesRead_ = 0;  // see bytesRead()
  // With decodeFrom(): the converter, and the block of source bytes it converts
  // into the buffer.
  Encoding encoding_ = Encoding::kUtf8;
  std::unique_ptr<ToUtf8> toUtf8_;
  std::unique_ptr<char[]> sourceBlock_;
  // The data handed out, checked as UTF-8 (see notUtf8): up to checked_ in the
  // buffer; bytes before highEnd_ may be above 0x7F (those after it are ASCII).
  Utf8Check utf8_;
  std::size_t checked_ = 0;
  std::size_t highEnd_ = 0;
  void checkConsumed(std::size_t upto);
  // With inflateGzip(): whether the first read looks for the magic, and the
  // inflate once it found it.
  bool inflateGzip_ = false;
  bool sniffGzip_ = false;
  bool gzActive_ = false;
  std::unique_ptr<GzipStream> gz_;
  bool broken_ = false;
  std::uint64_t brokenAt_ = 0;
  FatalError brokenReport_{};
};

}  // namespace kirolane

#endif  // KIROLANE_PLATFORM_LINE_READER_H_
