// A read source for a DosReader that fails in the middle of the data, as a disk or
// a network file system may: for tests of a read error after some lines.
#ifndef KIROLANE_TESTS_FAILING_SOURCE_H_
#define KIROLANE_TESTS_FAILING_SOURCE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "platform/line_reader.h"

namespace kirolane {

// Gives `bytes` in reads of random sizes, then fails every read once `failAt`
// bytes have been given (never, when failAt is past the end).
class FailingSource : public DosReader::Source {
 public:
  FailingSource(std::string bytes, std::size_t failAt, std::uint32_t seed = 1)
      : bytes_(std::move(bytes)), failAt_(failAt), rng_(seed) {}
  long read(char* dst, std::size_t n) override {
    if (pos_ >= failAt_) return -1;
    const std::size_t stop = std::min(failAt_, bytes_.size());
    std::size_t take = std::min(n, stop - pos_);
    if (take > 1 && rng_() % 2 == 0) take = 1 + rng_() % take;  // a short read
    std::memcpy(dst, bytes_.data() + pos_, take);
    pos_ += take;
    return static_cast<long>(take);
  }

 private:
  std::string bytes_;
  std::size_t failAt_;
  std::size_t pos_ = 0;
  std::mt19937 rng_;
};

}  // namespace kirolane

#endif  // KIROLANE_TESTS_FAILING_SOURCE_H_
