// The text writer: line ends made CR LF, whole blocks, failures reported.
#include "platform/text_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "temp_folder.h"

namespace kirolane {
namespace {

TEST(DosWriter, LineFeedsBecomeCarriageReturnLineFeed) {
  std::string sink;
  {
    DosWriter out(&sink);
    out.put("a\nb");
    out.put('\n');
    out.put("\n\nc");
    out.putInt(7, 3);
    out.putInt(-12);
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(sink, "a\r\nb\r\n\r\n\r\nc  7-12");
}

TEST(DosWriter, LargeWritesSurviveBufferBoundaries) {
  // Through a descriptor with a small buffer, so that CR LF pairs meet every edge.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::string(static_cast<std::size_t>(i % 13), 'y') + "\n";
  {
    DosWriter out(fds[1], 7, false, true);
    out.put(text);
    EXPECT_TRUE(out.close());
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  std::string want;
  for (char c : text) want += (c == '\n') ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(got, want);
}

// A file in a temporary folder that a writer fills; size() is what has reached it
// so far.
class TempFile {
 public:
  TempFile() { fd_ = open(folder_.path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600); }
  ~TempFile() { close(fd_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  int fd() const { return fd_; }
  std::size_t size() const {
    struct stat st;
    return fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
  std::string bytes() const {
    std::string s(size(), '\0');
    return pread(fd_, s.data(), s.size(), 0) == static_cast<ssize_t>(s.size()) ? s : "";
  }

 private:
  testing_support::TempFolder folder_;
  int fd_;
};

TEST(DosWriter, WritesWholeBlocksWhateverTheLineEnds) {
  // A block goes out when its last byte is written, and not before: the bytes
  // that have reached the file are always the whole blocks of what was put. A
  // line feed at each place around the end of the first and second blocks (its
  // carriage return the block's last byte, its line feed the next block's first).
  for (std::size_t lead = 505; lead <= 515; ++lead) {
    for (const bool plain : {false, true}) {
      TempFile file;
      ASSERT_GE(file.fd(), 0);
      std::string want;  // the bytes put so far, line feeds made CR LF
      {
        DosWriter out(file.fd(), 512, false, false);
        auto check = [&](const char* step) {
          EXPECT_EQ(file.size(), want.size() / 512 * 512)
              << step << ", lead " << lead << (plain ? ", plain" : "");
        };
        const std::string head(lead, 'a');
        if (plain) {
          out.putPlain(head);
        } else {
          out.put(head);
        }
        want += head;
        check("head");
        out.put("\n");
        want += "\r\n";
        check("line feed");
        out.put(std::string(500, 'b') + "\n" + std::string(lead - 1, 'c') + "\nd");
        want += std::string(500, 'b') + "\r\n" + std::string(lead - 1, 'c') + "\r\nd";
        check("long text");
        out.putPlain("\",\"");
        want += "\",\"";
        check("plain text");
        out.putInt(12345, 8);
        want += "   12345";
        check("number");
        EXPECT_TRUE(out.flush());
      }
      EXPECT_EQ(file.bytes(), want) << lead;
    }
  }
}

TEST(DosWriter, FailedWriteIsReportedAtFlushAndClose) {
  DosWriter out(open("/dev/full", O_WRONLY), 64, false, true);
  out.put("short\n");
  EXPECT_FALSE(out.error());  // still in the buffer
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.error());
  EXPECT_FALSE(out.close());
}

TEST(DosWriter, AStreamGoneOnFromAnOffsetKeepsThatStreamsBlocks) {
  // The blocks fall at the multiples of the buffer size of the whole stream: the
  // file holds, after every put, the whole blocks from `start` on, written behind
  // or not.
  for (const std::uint64_t start : {0u, 1u, 300u, 511u, 512u, 513u, 1500u}) {
    for (const bool behind : {false, true}) {
      SCOPED_TRACE("start " + std::to_string(start) + (behind ? ", written behind" : ""));
      TempFile file;
      ASSERT_GE(file.fd(), 0);
      DosWriter out(file.fd(), 512, false, false);
      if (behind) out.writeBehind();
      out.startAt(start);
      std::string want;
      for (const std::size_t n : {3u, 200u, 400u, 700u, 1u, 1300u}) {
        out.put(std::string(n - 1, 'x') + "\n");
        want += std::string(n - 1, 'x') + "\r\n";
        EXPECT_EQ(out.offset(), start + want.size());
        ASSERT_TRUE(out.drain());
        const std::uint64_t end = start + want.size();
        const std::uint64_t blocksEnd = end / 512 * 512;
        EXPECT_EQ(file.size(), blocksEnd > start ? blocksEnd - start : 0) << want.size();
        EXPECT_EQ(out.written(), blocksEnd > start ? blocksEnd : start);
      }
      EXPECT_TRUE(out.flush());
      EXPECT_EQ(out.written(), start + want.size());
      EXPECT_EQ(file.bytes(), want);
    }
  }
}

TEST(DosWriter, WrittenStopsAtTheFirstByteThatFailed) {
  // A device that takes nothing: the first block, 24 bytes up to the multiple of
  // 512 after 1000, fails whole.
  DosWriter full(open("/dev/full", O_WRONLY), 512, false, true);
  full.startAt(1000);
  full.put(std::string(600, 'x'));
  EXPECT_TRUE(full.error());
  EXPECT_EQ(full.written(), 1000u);
  EXPECT_EQ(full.offset(), 1600u) << "the bytes put, the dropped ones included";
  // A pipe that takes 4096 bytes without waiting: a block of 8192 is half written.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  if (fcntl(fds[1], F_GETPIPE_SZ) != 4096) GTEST_SKIP() << "the pipe holds more than 4096 bytes";
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  DosWriter half(fds[1], 8192, false, true);
  half.startAt(8192);
  half.put(std::string(9000, 'y'));
  EXPECT_TRUE(half.error());
  EXPECT_EQ(half.written(), 8192u + 4096u);
  half.close();
  close(fds[0]);
}

TEST(DosWriter, FileBytesGoThroughTheBuffer) {
  // A file's bytes after what is buffered: the blocks go out where they would if
  // the bytes had been put, from the start of the stream or from an offset.
  TempFile source;
  ASSERT_GE(source.fd(), 0);
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  ASSERT_EQ(write(source.fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  for (const std::uint64_t start : {0u, 500u}) {
    SCOPED_TRACE("start " + std::to_string(start));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    DosWriter out(fds[1], 256, false, true);
    out.startAt(start);
    out.put("abc\n");
    out.putFileBytes(source.fd());
    EXPECT_FALSE(out.error());
    const std::uint64_t end = start + 5 + bytes.size();
    EXPECT_EQ(out.offset(), end);
    std::string got(end, '\0');
    got.resize(static_cast<std::size_t>(read(fds[0], got.data(), got.size())));
    EXPECT_EQ(got.size(), end / 256 * 256 - start) << "whole blocks only";
    EXPECT_TRUE(out.close());
    std::string rest(end, '\0');
    rest.resize(static_cast<std::size_t>(read(fds[0], rest.data(), rest.size())));
    EXPECT_EQ(got + rest, "abc\r\n" + bytes);
    close(fds[0]);
  }
  EXPECT_EQ(lseek(source.fd(), 0, SEEK_CUR), static_cast<off_t>(bytes.size()))
      << "the file's own offset is left as it was";
}

TEST(DosWriter, ImmediateModeWritesAtEveryPut) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  DosWriter out(fds[1], 512, true, true);
  out.put("x\n");
  char buf[8];
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 3);  // no flush was asked for
  EXPECT_EQ(std::string(buf, 3), "x\r\n");
  out.close();
  close(fds[0]);
}

}  // namespace
}  // namespace kirolane
