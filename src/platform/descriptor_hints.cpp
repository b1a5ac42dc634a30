#include "platform/descriptor_hints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kirolane {

namespace {

#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
// The largest pipe an unprivileged user may ask for, or 0 when it cannot be read.
std::size_t pipeMaxSize() {
  std::FILE* f = std::fopen("/proc/sys/fs/pipe-max-size", "re");
  if (f == nullptr) return 0;
  unsigned long size = 0;
  if (std::fscanf(f, "%lu", &size) != 1) size = 0;
  std::fclose(f);
  return size;
}

bool setPipeSize(int fd, std::size_t size) {
  return size <= 0x7fffffff && ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0;
}
#endif

}  // namespace

std::size_t enlargePipe(int fd, std::size_t want) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now < 0) return 0;
  if (static_cast<std::size_t>(now) < want && !setPipeSize(fd, want)) {
    // Refused (more than the system's limit for this user, or the user's pipes
    // already hold their share): the limit is the next best size.
    const std::size_t max = pipeMaxSize();
    if (max > static_cast<std::size_t>(now) && max < want) setPipeSize(fd, max);
  }
  const int after = ::fcntl(fd, F_GETPIPE_SZ);
  return after < 0 ? 0 : static_cast<std::size_t>(after);
#else
  (void)want;
  return 0;
#endif
}

}  // namespace kirolane
