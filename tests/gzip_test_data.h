// gzip data made for tests with zlib: members of any bytes, one after another.
#ifndef KIROLANE_TESTS_GZIP_TEST_DATA_H_
#define KIROLANE_TESTS_GZIP_TEST_DATA_H_

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace testing_support {

// `bytes` as one gzip member (level 6, the gzip wrapper).
inline std::string gzipMember(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

}  // namespace testing_support

#endif  // KIROLANE_TESTS_GZIP_TEST_DATA_H_
