// Inflating gzip data as it is read.
//
// An input whose first two bytes are the gzip magic (1F 8B) is inflated by the
// reader (DosReader::inflateGzip) as it reads it, in fixed blocks: memory stays
// flat whatever the size. Several members one after another are one stream, as
// gzip -d writes them. The inflate is ISA-L's igzip where the build found it, else
// zlib (the browser page builds zlib's inflate for itself); a build with neither
// reads gzip data as it is.
//
// Layer: platform, above base. Owns no state beyond each stream's own; ends no
// run: a broken stream is a state the caller asks for.
#ifndef KIROLANE_PLATFORM_GZIP_STREAM_H_
#define KIROLANE_PLATFORM_GZIP_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kirolane {

/// True when `head` (the first bytes of an input) begins with the gzip magic.
bool looksGzipped(std::string_view head);

/// True when this build can inflate (ISA-L or zlib was found).
bool canInflate();

/// One gzip stream being inflated: the compressed bytes are pulled from the
/// caller's source a block at a time, the inflated ones handed out.
class GzipStream {
 public:
  /// Where the compressed bytes come from: up to `n` bytes into `dst`; how many,
  /// 0 at their end, -1 for a read error.
  using Pull = long (*)(void* owner, char* dst, std::size_t n);

  /// `head`: compressed bytes already read from the source (copied), then `pull`.
  GzipStream(std::string_view head, Pull pull, void* owner);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  /// Inflates up to `n` (> 0) bytes into `dst`. Returns how many, 0 at the end of
  /// the last member, -1 for a read error of the source and -2 for data that is
  /// no gzip stream, is corrupt, or ends inside a member (see brokenAt()).
  long read(char* dst, std::size_t n);

  /// After read() returned -2: the offset of the compressed byte where the
  /// stream was found broken (its size, for a stream cut short).
  std::uint64_t brokenAt() const { return brokenAt_; }

  /// Starts over with `head` as the first compressed bytes of the stream.
  void restart(std::string_view head);

 private:
  struct State;
  bool fillInput();

  std::unique_ptr<State> state_;
  Pull pull_;
  void* owner_;
  std::unique_ptr<unsigned char[]> in_;
  std::size_t inLen_ = 0;     // bytes in in_
  std::size_t inPos_ = 0;     // first byte of in_ not yet given to the inflate
  std::uint64_t pulled_ = 0;  // compressed bytes taken into in_ so far
  bool sourceDone_ = false;
  bool inMember_ = false;  // a member has begun and not yet ended
  bool finished_ = false;
  bool broken_ = false;
  std::uint64_t brokenAt_ = 0;
};

}  // namespace kirolane

#endif  // KIROLANE_PLATFORM_GZIP_STREAM_H_
