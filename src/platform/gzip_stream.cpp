#include "platform/gzip_stream.h"

#include <cstring>
#include <new>

#if defined(KIROLANE_ISAL)
#include <isa-l/igzip_lib.h>
#elif defined(KIROLANE_ZLIB)
#include <zlib.h>
#endif

namespace kirolane {

namespace {

// The compressed bytes are pulled in blocks of this size.
constexpr std::size_t kInBlock = std::size_t{128} * 1024;

}  // namespace

bool looksGzipped(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
         static_cast<unsigned char>(head[1]) == 0x8B;
}

bool canInflate() {
#if defined(KIROLANE_ISAL) || defined(KIROLANE_ZLIB)
  return true;
#else
  return false;
#endif
}

// The inflate of one member at a time. `step` gives the input and output to the
// library, runs it and says how it went: 0 going on, 1 the member ended, -1 the
// data is broken.
#if defined(KIROLANE_ISAL)
struct GzipStream::State {
  inflate_state s;
  void begin() {
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP;
  }
  int step(unsigned char* in, std::size_t* inLen, char* out, std::size_t* outLen) {
    s.next_in = in;
    s.avail_in = static_cast<std::uint32_t>(*inLen);
    s.next_out = reinterpret_cast<std::uint8_t*>(out);
    s.avail_out = static_cast<std::uint32_t>(*outLen);
    const int rc = isal_inflate(&s);
    *inLen = s.avail_in;
    *outLen = s.avail_out;
    if (rc < 0 || rc == ISAL_NEED_DICT) return -1;
    return s.block_state == ISAL_BLOCK_FINISH ? 1 : 0;
  }
  void end() {}
};
#elif defined(KIROLANE_ZLIB)
struct GzipStream::State {
  z_stream z{};
  bool open = false;
  void begin() {
    if (open) {
      inflateReset(&z);
      return;
    }
    z = z_stream{};
    // 16 + 15: a gzip wrapper, the largest window.
    if (inflateInit2(&z, 16 + 15) != Z_OK) throw std::bad_alloc();
    open = true;
  }
  int step(unsigned char* in, std::size_t* inLen, char* out, std::size_t* outLen) {
    z.next_in = in;
    z.avail_in = static_cast<uInt>(*inLen);
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = static_cast<uInt>(*outLen);
    const int rc = inflate(&z, Z_NO_FLUSH);
    *inLen = z.avail_in;
    *outLen = z.avail_out;
    if (rc == Z_STREAM_END) return 1;
    if (rc == Z_OK || rc == Z_BUF_ERROR) return 0;
    return -1;
  }
  void end() {
    if (open) inflateEnd(&z);
    open = false;
  }
};
#else
struct GzipStream::State {
  void begin() {}
  int step(unsigned char*, std::size_t*, char*, std::size_t*) { return -1; }
  void end() {}
};
#endif

GzipStream::GzipStream(std::string_view head, Pull pull, void* owner)
    : state_(new State()), pull_(pull), owner_(owner), in_(new unsigned char[kInBlock]) {
  restart(head);
}

GzipStream::~GzipStream() { state_->end(); }

void GzipStream::restart(std::string_view head) {
  // The head is never more than a block: it is what one read of the source gave.
  const std::size_t n = head.size() < kInBlock ? head.size() : kInBlock;
  if (n > 0) std::memcpy(in_.get(), head.data(), n);
  inLen_ = n;
  inPos_ = 0;
  pulled_ = n;
  sourceDone_ = false;
  inMember_ = false;
  finished_ = false;
  brokenAt_ = 0;
  broken_ = false;
}

// Keeps the bytes not given to the inflate yet, at the front, and pulls more after
// them. Returns false for a read error.
bool GzipStream::fillInput() {
  const std::size_t left = inLen_ - inPos_;
  if (left > 0 && inPos_ > 0) std::memmove(in_.get(), in_.get() + inPos_, left);
  inPos_ = 0;
  inLen_ = left;
  if (sourceDone_ || inLen_ == kInBlock) return true;
  const long got = pull_(owner_, reinterpret_cast<char*>(in_.get()) + inLen_, kInBlock - inLen_);
  if (got < 0) return false;
  if (got == 0) sourceDone_ = true;
  inLen_ += static_cast<std::size_t>(got);
  pulled_ += static_cast<std::uint64_t>(got);
  return true;
}

long GzipStream::read(char* dst, std::size_t n) {
  if (broken_) return -2;
  if (finished_) return 0;
  for (;;) {
    if (!inMember_) {
      // The next member, or the end: a member starts with the magic, whole.
      while (inLen_ - inPos_ < 2 && !sourceDone_) {
        if (!fillInput()) return -1;
      }
      const std::string_view next(reinterpret_cast<const char*>(in_.get()) + inPos_,
                                  inLen_ - inPos_);
      if (next.empty()) {
        finished_ = true;
        return 0;
      }
      if (!looksGzipped(next)) {
        broken_ = true;
        brokenAt_ = pulled_ - (inLen_ - inPos_);
        return -2;
      }
      state_->begin();
      inMember_ = true;
    }
    if (inPos_ == inLen_ && !sourceDone_ && !fillInput()) return -1;
    std::size_t inLeft = inLen_ - inPos_;
    std::size_t outLeft = n;
    const int rc = state_->step(in_.get() + inPos_, &inLeft, dst, &outLeft);
    inPos_ = inLen_ - inLeft;
    const long made = static_cast<long>(n - outLeft);
    if (rc < 0) {
      broken_ = true;
      brokenAt_ = pulled_ - inLeft;
      // What came before the break is handed out first.
      return made > 0 ? made : -2;
    }
    if (rc == 1) inMember_ = false;
    if (made > 0) return made;
    if (rc == 0 && inPos_ == inLen_ && sourceDone_) {
      // The data ended inside a member: cut short.
      broken_ = true;
      brokenAt_ = pulled_;
      return -2;
    }
  }
}

}  // namespace kirolane
