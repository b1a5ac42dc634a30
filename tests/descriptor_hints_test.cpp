// Hints about descriptors: the output pipe's size.
#include "platform/descriptor_hints.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "temp_folder.h"

namespace kirolane {
namespace {

#if defined(F_GETPIPE_SZ)
// A failed fcntl gives -1, which the cast turns into the largest size_t, so it can't pass for a
// real pipe size.
std::size_t pipeSize(int fd) { return static_cast<std::size_t>(fcntl(fd, F_GETPIPE_SZ)); }

// What an unprivileged user may ask for (privileged ones may ask for more).
std::size_t userMax() {
  std::ifstream f("/proc/sys/fs/pipe-max-size");
  // Stays 0 when the file can't be opened or read; the tests take 0 as "limit unknown" and skip
  // their check against it.
  std::size_t max = 0;
  f >> max;
  return max;
}

TEST(EnlargePipe, APipeGrowsToTheSizeAskedOrTheUsersLimit) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::size_t before = pipeSize(fds[1]);
  const std::size_t got = enlargePipe(fds[1], kOutputPipeSize);
  EXPECT_EQ(got, pipeSize(fds[1]));
  EXPECT_GE(got, before);
  if (userMax() != 0) {
    // At least, not equal: the kernel may round a size up, and a privileged user may get more than
    // the limit.
    EXPECT_GE(got, std::min(kOutputPipeSize, userMax()));
  }
  EXPECT_EQ(pipeSize(fds[0]), got) << "both ends are the one pipe";
  close(fds[0]);
  close(fds[1]);
}

TEST(EnlargePipe, APipeIsNeverMadeSmaller) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::size_t big = enlargePipe(fds[1], kOutputPipeSize);
  // The request is below the size already reached, so the call returns the present size, not the
  // 4096 asked for.
  EXPECT_EQ(enlargePipe(fds[1], 4096), big);
  EXPECT_EQ(pipeSize(fds[1]), big);
  close(fds[0]);
  close(fds[1]);
}

TEST(EnlargePipe, ANamedPipeCountsAsAPipe) {
  const testing_support::TempFolder folder;
  const std::string name = folder.path("out").string();
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  const int fd = open(name.c_str(), O_RDWR);  // no reader needed to open it
  ASSERT_GE(fd, 0);
  const std::size_t got = enlargePipe(fd, kOutputPipeSize);
  EXPECT_EQ(got, pipeSize(fd));
  if (userMax() != 0) {
    EXPECT_GE(got, std::min(kOutputPipeSize, userMax()));
  }
  close(fd);
}
#endif

TEST(EnlargePipe, OtherDescriptorsAreLeftAlone) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  // 0 is the answer for a descriptor that is not a pipe: here a regular file, then a character
  // device, then -1, which is no open descriptor.
  EXPECT_EQ(enlargePipe(fileno(f), kOutputPipeSize), 0u);
  std::fclose(f);
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_EQ(enlargePipe(null, kOutputPipeSize), 0u);
  close(null);
  EXPECT_EQ(enlargePipe(-1, kOutputPipeSize), 0u);
}

}  // namespace
}  // namespace kirolane
