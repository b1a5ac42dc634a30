// Console streams on a terminal: gathered writes, and the ties that keep standard
// output, standard error and the prompts in program order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/line_reader.h"
#include "platform/text_writer.h"

namespace kirolane {
namespace {

using std::chrono::hours;

// A pipe whose read end gives what has been written so far without waiting.
struct Pipe {
  // -1 stands for an end that is not open: the destructor closes only ends from 0 up, so a test
  // that closes one itself must set it back to -1.
  int r = -1;
  int w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) {
      r = fds[0];
      w = fds[1];
      // The test holds the write end too, so a blocking read of the empty pipe would never return.
      fcntl(r, F_SETFL, O_NONBLOCK);
    }
  }
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
  // Takes bytes out of the pipe until read gives 0 or fails, as it does with EAGAIN once the pipe
  // is empty. Each call therefore shows only what arrived since the last one, and "" means nothing
  // did.
  std::string take() const {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(r, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
};

TEST(DosWriterGather, HoldsWritesWithinTheIntervalUntilSettled) {
  Pipe p;
  ASSERT_GE(p.r, 0);
  DosWriter out(p.w, 512, true, false);
  // An hour is far longer than the test runs, so held text cannot come out just because the
  // interval passed.
  out.gather(hours(1));
  out.put("first\n");
  EXPECT_EQ(p.take(), "first\r\n") << "the first write goes out at once";
  out.put(" 5");
  out.put(" 10\n");
  EXPECT_EQ(p.take(), "") << "within the interval, writes wait";
  out.settle();
  EXPECT_EQ(p.take(), " 5 10\r\n");
  out.put(" 15");
  EXPECT_EQ(p.take(), "");
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(p.take(), " 15");
  out.put(" 20");
  out.gather(std::chrono::nanoseconds(0));
  EXPECT_EQ(p.take(), " 20") << "ending the gathering settles";
  out.put(" 25");
  EXPECT_EQ(p.take(), " 25") << "a zero interval writes at every put";
}

TEST(DosWriterGather, AFullBufferGoesOutWhileGathering) {
  Pipe p;
  ASSERT_GE(p.r, 0);
  DosWriter out(p.w, 8, true, false);
  out.gather(hours(1));
  out.put("a");
  EXPECT_EQ(p.take(), "a");
  // Twenty characters against a buffer of 8: at least 20 - 8 = 12 must be in the pipe before
  // settle() is called.
  const std::string text = "bcdefghijklmnopqrstu";
  out.put(text);
  const std::string early = p.take();
  EXPECT_GE(early.size(), text.size() - 8) << "no more than a buffer is held back";
  out.settle();
  EXPECT_EQ(early + p.take(), text);
}

TEST(DosWriterGather, ATiedStreamSettlesTheOtherFirst) {
  Pipe p;
  ASSERT_GE(p.r, 0);
  DosWriter out(p.w, 512, true, false);
  out.gather(hours(1));
  // Both writers share one pipe, as two streams share a terminal, so the order of the bytes in it
  // is the order on the screen.
  DosWriter err(p.w, 512, true, false);
  err.tie(&out);
  out.put("Working ...");
  out.put(" 5");
  out.put(" 10");
  // At this point " 5" and " 10" are still held; without the tie they would land after the error
  // text.
  err.put("\nFatal Error.\n");
  EXPECT_EQ(p.take(), "Working ... 5 10\r\nFatal Error.\r\n");
}

TEST(DosWriterGather, ATiedStreamLeavesABufferedOneAlone) {
  // Standard output into a file keeps its whole blocks when standard error writes.
  Pipe p;
  ASSERT_GE(p.r, 0);
  DosWriter out(p.w, 512, false, false);
  DosWriter err(p.w, 512, true, false);
  err.tie(&out);
  out.put(" 5");
  err.put("E");
  EXPECT_EQ(p.take(), "E");
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(p.take(), " 5");
}

TEST(DosReaderTie, AReadThatMayWaitSettlesTheTiedStream) {
  Pipe shown;
  ASSERT_GE(shown.r, 0);
  DosWriter out(shown.w, 512, true, false);
  out.gather(hours(1));
  out.put("\n");
  EXPECT_EQ(shown.take(), "\r\n");

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "in.txt\n", 7), 7);
  // With the write end closed, the pipe holds one line and then end of file, so the reader cannot
  // hang.
  close(fds[1]);
  DosReader typed(fds[0]);
  typed.tie(&out);
  out.put("Name of file: ");
  EXPECT_EQ(shown.take(), "");
  std::string_view line;
  ASSERT_TRUE(typed.readLine(255, &line));
  EXPECT_EQ(line, "in.txt\n");
  EXPECT_EQ(shown.take(), "Name of file: ") << "the prompt is out before the read";
}

TEST(DosReaderTie, AReadOfARegularFileLeavesTheTiedStreamGathering) {
  // A file read does not wait: the progress numbers go on gathering while the
  // input is read block by block.
  Pipe shown;
  ASSERT_GE(shown.r, 0);
  DosWriter out(shown.w, 512, true, false);
  out.gather(hours(1));
  out.put("\n");
  EXPECT_EQ(shown.take(), "\r\n");

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_GE(std::fputs("UI  - 1\n", f), 0);
  ASSERT_EQ(std::fflush(f), 0);
  // The offset stands after the text just flushed, and dup shares it, so without going back to 0
  // the reader would start at end of file.
  ASSERT_EQ(lseek(fileno(f), 0, SEEK_SET), 0);
  DosReader in(dup(fileno(f)));
  std::fclose(f);
  in.tie(&out);
  out.put(" 5");
  std::string_view line;
  ASSERT_TRUE(in.readLine(255, &line));
  EXPECT_EQ(line, "UI  - 1\n");
  EXPECT_EQ(shown.take(), "");
  out.settle();
  EXPECT_EQ(shown.take(), " 5");
}

TEST(DosWriterBehind, BlocksWrittenBehindAreTheBytesInOrder) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string expected;
  {
    DosWriter out(dup(fileno(f)), 64, false, true);
    out.writeBehind();
    // With CR LF the lines make 10 * 8 + 90 * 9 + 400 * 10 = 4890 bytes, many times the 64-byte
    // buffer.
    for (int i = 0; i < 500; ++i) {
      const std::string line = "line " + std::to_string(i) + "\n";
      out.put(line);
      expected += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_GT(out.blocksBehind(), 0u) << "full buffers were handed over";
    EXPECT_TRUE(out.drain());
    EXPECT_FALSE(out.writing());
    EXPECT_TRUE(out.close());
  }
  // One byte more than expected is asked for, so a surplus byte in the file shows as a difference.
  std::string got(expected.size() + 1, '\0');
  got.resize(static_cast<std::size_t>(pread(fileno(f), got.data(), got.size(), 0)));
  std::fclose(f);
  EXPECT_EQ(got, expected);
}

TEST(DosWriterBehind, OnlyAFileOrAPipeIsWrittenBehind) {
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  DosWriter out(null, 8, false, true);
  out.writeBehind();
  // Sixteen bytes fill the 8-byte buffer twice: the device must count no block behind, the pipe
  // below exactly two.
  out.put("0123456789abcdef");
  EXPECT_EQ(out.blocksBehind(), 0u);
  Pipe p;
  ASSERT_GE(p.r, 0);
  DosWriter piped(p.w, 8, false, false);
  piped.writeBehind();
  piped.put("0123456789abcdef");
  // Draining comes before the take, which does not wait for blocks still on their way.
  EXPECT_TRUE(piped.drain());
  EXPECT_EQ(piped.blocksBehind(), 2u);
  EXPECT_EQ(p.take(), "0123456789abcdef");
}

TEST(DosWriterBehind, AFailedBlockBehindMakesEveryFlushFail) {
  // A reader that went away: each write of a block fails (EPIPE, with SIGPIPE
  // ignored as the program ignores it).
  std::signal(SIGPIPE, SIG_IGN);
  Pipe p;
  ASSERT_GE(p.r, 0);
  close(p.r);
  // Keeps the destructor from closing this number again, when it might already belong to another
  // descriptor.
  p.r = -1;
  DosWriter out(p.w, 8, false, false);
  out.writeBehind();
  out.put("0123456789abcdef");
  EXPECT_FALSE(out.flush()) << "the failure behind is the flush's failure";
  out.put("x");
  EXPECT_FALSE(out.flush()) << "and it sticks";
  EXPECT_FALSE(out.close());
}

}  // namespace
}  // namespace kirolane
