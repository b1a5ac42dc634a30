// The text writer: every stream the program writes (an output file, standard
// output, standard error, a string) goes through a DosWriter, which turns each
// line feed into a carriage return and line feed (putBytes excepted) and writes
// in blocks of its buffer's size, on request from a thread of its own.
//
// Layer: platform. Keeps no process-wide state and ends no run: a failed write
// sets the stream's error state, which the caller checks.
#ifndef KIROLANE_PLATFORM_TEXT_WRITER_H_
#define KIROLANE_PLATFORM_TEXT_WRITER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kirolane {

/// A write stream that turns every line feed into carriage return + line feed
/// (putBytes excepted: it writes its bytes as they are, for the outputs whose
/// lines end in a line feed alone). A failed write sets the error state; later
/// writes are dropped. The bytes go out in blocks of exactly the buffer's size
/// (the last one shorter), whatever the line ends: a CR LF pair may be split
/// between two blocks. A stream that goes on from a given offset of a larger one
/// (startAt) keeps that stream's blocks.
class DosWriter {
 public:
  /// Writes to the descriptor through a buffer of `bufSize` bytes; with
  /// `immediate`, every put() goes out at once (an unbuffered console stream).
  /// Closes the descriptor on close() or destruction when `owns` is true.
  DosWriter(int fd, std::size_t bufSize, bool immediate, bool owns);
  /// The same through the caller's `buffer` of `bufSize` (> 0) bytes, which must
  /// outlive the writer: a writer that allocates nothing.
  DosWriter(int fd, char* buffer, std::size_t bufSize, bool immediate, bool owns);
  /// Appends to `sink` instead of a descriptor.
  explicit DosWriter(std::string* sink, bool immediate = false);
  ~DosWriter();
  DosWriter(const DosWriter&) = delete;
  DosWriter& operator=(const DosWriter&) = delete;

  /// An `immediate` stream whose writes are gathered, for a terminal: a put()
  /// goes out at once when `interval` has passed since the stream last wrote, and
  /// otherwise waits in the buffer for a later put(), settle(), flush() or close().
  /// The same bytes arrive in the same order, in at most one write per interval
  /// (and one per full buffer). A zero interval writes at every put() again.
  void gather(std::chrono::nanoseconds interval);
  /// Writes out what a gathering stream holds back; nothing for any other stream
  /// (a block-buffered one keeps its blocks whole).
  void settle() {
    if (gather_.count() != 0 && len_ > 0) flush();
  }
  /// Settles `other` before each put() of this stream, so that what the two write
  /// to one screen stays in program order (standard output before standard error).
  /// nullptr unties.
  void tie(DosWriter* other) { tie_ = other; }

  /// True when the stream writes to a terminal.
  bool terminal() const;
  /// The width of the terminal the stream writes to, in columns; 0 when it is no
  /// terminal or does not say.
  int columns() const;

  void put(std::string_view text);
  /// True when the last text put() wrote did not end with a line feed: a line of
  /// the console (the progress line) is open.
  bool midLine() const { return midLine_; }
  /// Writes text that holds no line feed (quotes, commas): copied as it is.
  void putPlain(std::string_view text) {
    // Short of filling the buffer: put() sends a full block out.
    if (!immediate_ && text.size() < cap_ - len_) {
      std::memcpy(data_ + len_, text.data(), text.size());
      len_ += text.size();
    } else {
      put(text);
    }
  }
  /// putPlain for a text after which more bytes may be read: `readable` bytes from
  /// text.data() on (at least text.size()). A short text is then moved as one
  /// block of fixed size, which compiles to a few moves instead of a library copy
  /// whose branches depend on the length; the bytes past it are overwritten by
  /// what comes next. Inlined wherever it is used: the writers call it per value.
  [[gnu::always_inline]] void putPlainReadable(std::string_view text, std::size_t readable) {
    if (text.size() <= kShortText && readable >= kShortText && !immediate_ &&
        cap_ - len_ > kShortText) {
      std::memcpy(data_ + len_, text.data(), kShortText);
      len_ += text.size();
    } else {
      putPlain(text);
    }
  }
  /// Room for up to `n` bytes that hold no line feed, for the caller to write at
  /// the pointer returned and count with wrote(); nullptr when the buffer has not
  /// more than `n` bytes free (or every put goes out at once): then putPlain().
  char* room(std::size_t n) { return !immediate_ && n < cap_ - len_ ? data_ + len_ : nullptr; }
  /// Counts `n` bytes written at room(m), n <= m.
  void wrote(std::size_t n) { len_ += n; }
  void put(char c) { put(std::string_view(&c, 1)); }
  /// Writes `bytes` as they are: a line feed stays a line feed.
  void putBytes(std::string_view bytes) {
    if (!immediate_ && tie_ == nullptr && bytes.size() < cap_ - len_) {
      if (!bytes.empty()) {
        std::memcpy(data_ + len_, bytes.data(), bytes.size());
        len_ += bytes.size();
        midLine_ = bytes.back() != '\n';
      }
    } else {
      putBytesInBlocks(bytes);
    }
  }
  void putInt(long value, int width = 0);  // like "%*ld": right-aligned in `width`

  /// Writes the bytes of the file `fd` from its start, as they are (DOS text
  /// already), after what the buffer holds; `fd`'s own offset is left as it was.
  /// They go through the buffer, so the blocks go out where they would if the
  /// bytes had been put. A failure (of reading or of writing) sets the error state,
  /// and the rest of the file is not read.
  void putFileBytes(int fd);

  /// From here on the stream goes on from `offset` of a larger stream whose bytes
  /// before it are written: the next block ends at the next multiple of the buffer
  /// size, so that the blocks fall where that stream's would, and offset() and
  /// written() count from `offset`. REQUIRES: nothing buffered or being written
  /// behind (after flush() or drain(), or at the start).
  void startAt(std::uint64_t offset);
  /// The offset of the next byte put, in the stream (from 0, or from startAt()):
  /// every byte put so far, dropped ones after a failure included.
  std::uint64_t offset() const { return base_ + len_; }
  /// How far the stream has been written without a failure: once a write has
  /// failed, the offset of the first byte that could not be written. A block being
  /// written behind counts once drain() has waited for it.
  std::uint64_t written() const { return written_; }

  /// Writes out the buffer. Returns false if this or any earlier write failed.
  bool flush();
  /// Flushes and, when owned, closes the descriptor. Returns false on any failure.
  bool close();
  bool error() const { return error_ || failedBehind(); }
  /// The system's reason (an errno value) for the first failed write or close
  /// that is known, 0 when there is none.
  int reason() const;

  /// Writes each full buffer in a thread of its own while the next one fills, for
  /// a regular file or a pipe: the writes cost the caller no time. A failed write shows in
  /// error() once it is known (later writes are dropped); drain() waits for it. For
  /// any other descriptor, or where no thread can be had, nothing changes. flush()
  /// and close() still write everything before they return.
  void writeBehind();
  /// True while a block is being written behind.
  bool writing() const;
  /// How many blocks have been handed over to be written behind. A block is
  /// handed over only once the one before it is written without failure.
  std::uint64_t blocksBehind() const { return blocksBehind_; }
  /// Waits until no block is being written behind. Returns !error().
  bool drain();

 private:
  class Behind;

  static constexpr std::size_t kShortText = 64;  // see putPlainReadable

  void putBytesInBlocks(std::string_view bytes);
  void writeOut(const char* data, std::size_t n);
  void emptied();
  void putDone();
  void flushFull();
  bool failedBehind() const;

  int fd_ = -1;
  bool owns_ = false;
  bool immediate_ = false;
  std::chrono::nanoseconds gather_{0};  // see gather(); 0: not gathering
  std::chrono::steady_clock::time_point lastWrite_{};
  bool wroteYet_ = false;     // lastWrite_ is set
  DosWriter* tie_ = nullptr;  // settled before each put()
  std::string* sink_ = nullptr;
  std::unique_ptr<Behind> behind_;  // see writeBehind(); nullptr: writes in flush()
  std::uint64_t blocksBehind_ = 0;
  std::unique_ptr<char[]> owned_;  // the buffer, unless the caller gave one
  char* data_ = nullptr;
  std::size_t size_ = 0;       // the buffer's size: a whole block
  std::size_t cap_ = 0;        // the bytes this block takes: size_, or less after startAt()
  std::size_t len_ = 0;        // below cap_ between calls: a full block is written out at once
  std::uint64_t base_ = 0;     // the stream offset of data_[0]
  std::uint64_t written_ = 0;  // see written()
  int reason_ = 0;             // see reason()
  bool midLine_ = false;       // see midLine()
  bool error_ = false;
};

/// True when `fd` is a terminal a person reads and types on (never in the browser
/// page, whose console is a box of text).
bool isTerminal(int fd);

}  // namespace kirolane

#endif  // KIROLANE_PLATFORM_TEXT_WRITER_H_
