// The line reader: what reading does to the bytes, line by line.
#include "platform/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "failing_source.h"
#include "temp_folder.h"

namespace kirolane {
namespace {

// Every line that a reader with this limit hands out, as strings.
std::vector<std::string> readAll(const std::string& bytes, std::size_t limit) {
  DosReader in{std::string_view(bytes)};
  std::vector<std::string> lines;
  std::string_view raw;
  while (in.readLine(limit, &raw)) lines.emplace_back(raw);
  return lines;
}

struct ReadCase {
  const char* what;
  std::string bytes;
  std::size_t limit;
  std::vector<std::string> lines;
};

TEST(DosReader, LinesAsABoundedCLineReadGivesThem) {
  const ReadCase cases[] = {
      {"plain lines keep their line feed", "ab\ncd\n", 255, {"ab\n", "cd\n"}},
      {"last line without line feed", "ab\ncd", 255, {"ab\n", "cd"}},
      {"carriage returns dropped everywhere", "a\rb\r\n\r\rc\r\n", 255, {"ab\n", "c\n"}},
      {"Ctrl-Z ends the data",
       "ab\ncd\x1a"
       "ef\ngh\n",
       255,
       {"ab\n", "cd"}},
      {"Ctrl-Z at the start",
       "\x1a"
       "ab\n",
       255,
       {}},
      {"long line arrives in pieces", "abcdefg\nh\n", 3, {"abc", "def", "g\n", "h\n"}},
      {"line feed that just fits", "abc\n", 4, {"abc\n"}},
      {"line feed one past the limit", "abcd\n", 4, {"abcd", "\n"}},
      {"empty data", "", 255, {}},
      {"only carriage returns", "\r\r\r", 255, {}},
      {"zero bytes are kept in the raw line",
       std::string("a\0b\n", 4),
       255,
       {std::string("a\0b\n", 4)}},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(readAll(c.bytes, c.limit), c.lines) << c.what;
}

// What a bounded C line read gives from DOS text, spelled out plainly: the data end
// at the first Ctrl-Z, every carriage return is dropped, and each line is at most
// `limit` characters, up to and including its line feed.
std::vector<std::string> modelLines(const std::string& bytes, std::size_t limit) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    line += c;
    if (c == '\n' || line.size() == limit) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Random text of short and long runs of letters broken by line feeds, CR LF pairs,
// stray carriage returns and zero bytes, across several of the reader's blocks and
// the 64-byte groups of its line-end marks.
std::string randomText(std::uint32_t seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < size) {
    const std::uint32_t r = rng() % 100;
    const std::size_t run = (r < 50) ? rng() % 90 : (r < 95 ? rng() % 200 : rng() % 5000);
    out.append(run, static_cast<char>('a' + rng() % 26));
    const std::uint32_t end = rng() % 100;
    if (end < 45) {
      out += "\r\n";
    } else if (end < 80) {
      out += '\n';
    } else if (end < 90) {
      out += '\r';
    } else if (end < 95) {
      out += '\0';
    } else {
      out += "\r\r\n";
    }
  }
  return out;
}

TEST(DosReader, AgreesWithThePlainModelOnRandomText) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    const std::string bytes = randomText(seed, 200000);
    const std::size_t limits[] = {
        1, 2, 3, 7, 63, 64, 65, 99, 100, 255, 4095, 4096, DosReader::kMaxLongLimit};
    for (const std::size_t limit : limits) {
      EXPECT_EQ(readAll(bytes, limit), modelLines(bytes, limit))
          << "seed " << seed << ", limit " << limit;
    }
  }
}

TEST(DosReader, LineEndsAtEveryPlaceInTheMarkGroups) {
  // A line end at each offset of two 64-byte groups, and after it lines that end
  // just before, at and just after the limit.
  for (std::size_t lead = 0; lead < 130; ++lead) {
    for (const std::string& end :
         {std::string("\n"), std::string("\r\n"), std::string("\r"), std::string("\0", 1)}) {
      std::string bytes = std::string(lead, 'a') + end;
      bytes += std::string(254, 'b') + "\r\n" + std::string(255, 'c') + "\n" +
               std::string(256, 'd') + "\r\n" + "tail";
      EXPECT_EQ(readAll(bytes, 255), modelLines(bytes, 255)) << lead;
    }
  }
}

TEST(DosReader, LongLimitTakesLongLinesWhole) {
  // Lines around the standing buffer's limit, the read block and the longest line,
  // ended by LF, CR LF, a CR LF split by a stray CR, or a zero byte inside, each
  // followed by a short line. With the long limit a line up to the limit comes
  // whole and a longer one in pieces of the limit; with 255 nothing changes.
  const std::size_t kLong = DosReader::kMaxLongLimit;
  std::string bytes;
  const std::size_t lengths[] = {4095,      4096,      4097,  64 * 1024 - 1, 64 * 1024 + 7,
                                 kLong - 2, kLong - 1, kLong, kLong + 1,     3 * kLong};
  int i = 0;
  for (const std::size_t n : lengths) {
    std::string line(n, static_cast<char>('a' + i % 26));
    if (i % 4 == 3) line[n / 2] = '\0';
    bytes += line;
    bytes += (i % 4 == 1) ? "\r\n" : (i % 4 == 2 ? "\r\r\n" : "\n");
    bytes += "short\r\n";
    ++i;
  }
  for (const std::size_t limit : {kLong, std::size_t{255}}) {
    EXPECT_EQ(readAll(bytes, limit), modelLines(bytes, limit)) << "limit " << limit;
  }
}

TEST(DosReader, LongLimitThroughADescriptor) {
  // A pipe hands the data over in pieces smaller than a block; a line of 1 MiB with
  // its line feed still arrives whole, and the lines after it as they are.
  const std::size_t kLong = DosReader::kMaxLongLimit;
  const std::string bytes =
      "PMID- 1\r\n" + std::string(kLong - 1, 'x') + "\n" + std::string(kLong + 5, 'y') + "\ntail";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n =
          write(fds[1], bytes.data() + at, std::min<std::size_t>(5000, bytes.size() - at));
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  std::vector<std::string> got;
  {
    DosReader in(fds[0]);
    std::string_view raw;
    while (in.readLine(kLong, &raw)) got.emplace_back(raw);
    EXPECT_FALSE(in.error());
  }
  writer.join();
  EXPECT_EQ(got, modelLines(bytes, kLong));
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1].size(), kLong);
}

TEST(DosReader, PeekReadsAheadAndConsumesNothing) {
  // What peek shows is the raw data ahead, as far as asked (or to the end); the
  // lines read afterwards are those a reader that never peeked gives.
  const std::string bytes = "ab\r\ncd\n" + std::string(5000, 'e') + "\r\nf\x1ag\n";
  for (const std::size_t want : {1, 4, 9, 4096}) {
    DosReader in{std::string_view(bytes)};
    std::string_view raw;
    ASSERT_TRUE(in.readLine(255, &raw));
    const std::string_view ahead = in.peek(want);
    EXPECT_GE(ahead.size(), std::min(want, bytes.size() - 4)) << want;
    EXPECT_EQ(ahead, std::string_view(bytes).substr(4, ahead.size())) << want;
    std::vector<std::string> lines = {std::string(raw)};
    while (in.readLine(255, &raw)) lines.emplace_back(raw);
    EXPECT_EQ(lines, readAll(bytes, 255)) << want;
  }
  DosReader short_{std::string_view("x\x1ay")};
  EXPECT_EQ(short_.peek(100), "x");  // the data end at the Ctrl-Z
}

TEST(DosReader, CarriageReturnAndCtrlZAtBlockEnds) {
  // Each of CR, CR LF split over two blocks, a zero byte and a Ctrl-Z just before,
  // at and just after the end of the first 64 KiB block.
  const std::size_t kBlock = 64 * 1024;
  for (const std::size_t at : {kBlock - 2, kBlock - 1, kBlock, kBlock + 1}) {
    for (const char c : {'\r', '\n', '\0', '\x1a'}) {
      std::string bytes;
      while (bytes.size() < at - 100) bytes += std::string(70, 'x') + "\r\n";
      bytes += std::string(at - bytes.size(), 'y');
      bytes += c;
      bytes += "\nafter\r\nlast";
      for (const std::size_t limit : {3, 99, 255}) {
        EXPECT_EQ(readAll(bytes, limit), modelLines(bytes, limit))
            << "byte " << static_cast<int>(c) << " at " << at << ", limit " << limit;
      }
    }
  }
}

TEST(DosReader, CLinesEndAtTheirFirstZeroByte) {
  const std::string bytes = randomText(7, 150000);
  DosReader in{std::string_view(bytes)};
  std::vector<std::string> got;
  std::string_view line;
  while (in.readCLine(255, &line)) got.emplace_back(line);
  std::vector<std::string> want;
  for (const std::string& l : modelLines(bytes, 255)) want.emplace_back(asCString(l));
  EXPECT_EQ(got, want);
}

// The lines read as readLine would read them, except that after each one the lines
// that follow and begin with "  " are taken, while `take` accepts them: each as
// readLine gives it (its line end a LF), marked "+" when it was taken.
std::vector<std::string> readTakingPrefixed(DosReader& in, std::size_t limit,
                                            bool (*take)(std::string_view)) {
  std::vector<std::string> lines;
  std::string_view raw;
  while (in.readLine(limit, &raw)) {
    lines.emplace_back(raw);
    in.takeLinesBeginning("  ", limit, [&](std::string_view text) {
      if (!take(text)) return false;
      lines.push_back("+" + std::string(text) + "\n");
      return true;
    });
  }
  return lines;
}

bool takeAny(std::string_view) { return true; }
bool takeNoR(std::string_view text) { return text.find('r') == std::string_view::npos; }

// Without the marks, the lines are those readLine gives one by one.
std::vector<std::string> unmarked(std::vector<std::string> lines) {
  for (std::string& l : lines) {
    if (!l.empty() && l[0] == '+') l.erase(0, 1);
  }
  return lines;
}

TEST(DosReader, LinesTakenByTheirPrefixAreThoseReadLineGives) {
  struct TakeCase {
    const char* what;
    std::string bytes;
    std::size_t limit;
    bool (*take)(std::string_view);
    std::vector<std::string> lines;
  };
  const TakeCase cases[] = {
      {"up to the first line without the prefix",
       "t\n  a\n  b\nc\n  d\ne\n", 100, takeAny,
       {"t\n", "+  a\n", "+  b\n", "c\n", "+  d\n", "e\n"}},
      {"a CR LF made a LF", "t\r\n  a\r\n  b\r\nc\r\n", 100, takeAny,
       {"t\n", "+  a\n", "+  b\n", "c\n"}},
      {"a lone CR is left to readLine", "t\n  a\n  b\rc\n  d\ne\n", 100, takeAny,
       {"t\n", "+  a\n", "  bc\n", "+  d\n", "e\n"}},
      {"a zero byte is left to readLine", std::string("t\n  a\n  b\0c\n  d\ne\n", 18), 100, takeAny,
       {"t\n", "+  a\n", std::string("  b\0c\n", 6), "+  d\n", "e\n"}},
      {"a line as long as the limit is left to readLine, in pieces",
       "t\n  abc\n  abcdefgh\n  d\ne\n", 7, takeAny,
       {"t\n", "+  abc\n", "  abcde", "fgh\n", "+  d\n", "e\n"}},
      {"the last line without its line end", "t\n  a\n  b", 100, takeAny,
       {"t\n", "+  a\n", "  b"}},
      {"the last line, which needs the byte after it in the buffer", "t\n  a\n  b\n", 100,
       takeAny, {"t\n", "+  a\n", "  b\n"}},
      {"a refused line and those after it", "t\n  a\n  r\n  b\ne\n", 100, takeNoR,
       {"t\n", "+  a\n", "  r\n", "+  b\n", "e\n"}},
      {"a line of the prefix alone", "t\n  \n \n", 100, takeAny, {"t\n", "+  \n", " \n"}},
  };
  for (const TakeCase& c : cases) {
    DosReader in{std::string_view(c.bytes)};
    const std::vector<std::string> got = readTakingPrefixed(in, c.limit, c.take);
    EXPECT_EQ(got, c.lines) << c.what;
    EXPECT_EQ(unmarked(got), readAll(c.bytes, c.limit)) << c.what;
  }
}

TEST(DosReader, LinesTakenByTheirPrefixAcrossShortReads) {
  // Runs of prefixed lines that a source in reads of random sizes cuts anywhere:
  // what cannot be taken whole from the buffer is read by readLine, and the lines
  // are the same in the same order.
  std::string bytes;
  for (int i = 0; bytes.size() < 200000; ++i) {
    bytes += (i % 7 == 0 ? "T" : "  ") + std::string(static_cast<std::size_t>(i % 83), 'x');
    bytes += i % 5 == 0 ? "\r\n" : (i % 211 == 0 ? "\r" : "\n");
  }
  const std::vector<std::string> want = readAll(bytes, 255);
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    FailingSource source(bytes, bytes.size() + 1, seed);  // reads of random sizes
    DosReader in(source);
    const std::vector<std::string> got = readTakingPrefixed(in, 255, takeAny);
    EXPECT_EQ(unmarked(got), want) << "seed " << seed;
    EXPECT_GT(std::count_if(got.begin(), got.end(),
                            [](const std::string& l) { return l[0] == '+'; }),
              1000)
        << "seed " << seed;
  }
}

TEST(DosReader, LinesAcrossBlockBoundaries) {
  // Lines that straddle the reader's 64 KiB blocks, with a CR before each LF.
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; bytes.size() < 300000; ++i) {
    std::string line = std::string(static_cast<std::size_t>(i % 97), 'x') + std::to_string(i);
    bytes += line + "\r\n";
    want.push_back(line + "\n");
  }
  const std::string path = testing::TempDir() + "/dos_reader_blocks_" + std::to_string(getpid());
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  DosReader in(open(path.c_str(), O_RDONLY));
  std::vector<std::string> got;
  std::string_view raw;
  while (in.readLine(255, &raw)) got.emplace_back(raw);
  EXPECT_FALSE(in.error());
  EXPECT_EQ(got, want);
  unlink(path.c_str());
}

TEST(DosReader, ReadErrorEndsTheDataAndIsReported) {
  // Reading a directory fails at the first read.
  DosReader in(open("/", O_RDONLY | O_DIRECTORY));
  std::string_view raw;
  EXPECT_FALSE(in.readLine(255, &raw));
  EXPECT_TRUE(in.error());
}

struct ReadWithError {
  std::vector<std::string> lines;
  bool error;
};

ReadWithError readAllFrom(DosReader::Source& source, std::size_t limit) {
  DosReader in(source);
  ReadWithError got;
  std::string_view raw;
  while (in.readLine(limit, &raw)) got.lines.emplace_back(raw);
  got.error = in.error();
  return got;
}

// The lines of the bytes before the failed read; a line that the failed read
// would have completed is dropped whole (a piece of a long line that reached the
// limit is complete).
std::vector<std::string> modelLinesBeforeError(const std::string& bytes, std::size_t failAt,
                                               std::size_t limit) {
  std::vector<std::string> lines = modelLines(bytes.substr(0, failAt), limit);
  if (!lines.empty() && lines.back().back() != '\n' && lines.back().size() < limit) {
    lines.pop_back();
  }
  return lines;
}

TEST(DosReader, ReadErrorMidFileDropsThePartialLine) {
  const struct {
    const char* what;
    std::string bytes;
    std::size_t failAt;
    std::vector<std::string> lines;
  } cases[] = {
      {"error after a whole line", "UI  - 1\nTI  - ab\n", 8, {"UI  - 1\n"}},
      {"error inside a line", "UI  - 1\nTI  - ab\n", 14, {"UI  - 1\n"}},
      {"error before the line feed", "UI  - 1\nTI  - ab\n", 16, {"UI  - 1\n"}},
      {"error between CR and LF", "UI  - 1\r\nTI  - ab\r\n", 18, {"UI  - 1\n"}},
      {"error before the first byte", "UI  - 1\n", 0, {}},
      {"error after the last line feed", "UI  - 1\n", 8, {"UI  - 1\n"}},
  };
  for (const auto& c : cases) {
    FailingSource source(c.bytes, c.failAt, 1);
    const ReadWithError got = readAllFrom(source, 255);
    EXPECT_EQ(got.lines, c.lines) << c.what;
    EXPECT_TRUE(got.error) << c.what;
  }
}

TEST(DosReader, ReadErrorAgreesWithThePlainModelAcrossBlocks) {
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const std::string bytes = randomText(seed + 20, 300000);
    std::mt19937 rng(seed);
    for (int round = 0; round < 12; ++round) {
      const std::size_t failAt = rng() % bytes.size();
      for (const std::size_t limit : {3, 99, 255}) {
        FailingSource source(bytes, failAt, seed);
        const ReadWithError got = readAllFrom(source, limit);
        EXPECT_EQ(got.lines, modelLinesBeforeError(bytes, failAt, limit))
            << "seed " << seed << ", error at " << failAt << ", limit " << limit;
        EXPECT_TRUE(got.error) << failAt;
      }
    }
  }
}

// A file in `folder` that holds `bytes`, open for reading from its start; -1
// when it cannot be made.
int fileHolding(const testing_support::TempFolder& folder, const std::string& bytes) {
  testing_support::writeFile(folder.path("in.txt"), bytes);
  return open(folder.path("in.txt").c_str(), O_RDONLY);
}

TEST(DosReader, RewindReadsTheDataAgainFromTheStart) {
  const std::string bytes = "UI  - 1\r\nTI  - a\nAB  - b\n";
  const std::vector<std::string> lines = {"UI  - 1\n", "TI  - a\n", "AB  - b\n"};
  const testing_support::TempFolder folder;
  const int fd = fileHolding(folder, bytes);
  ASSERT_GE(fd, 0);
  DosReader fromFile(fd);
  DosReader fromMemory{std::string_view(bytes)};
  for (DosReader* in : {&fromFile, &fromMemory}) {
    // Part of the data, then all of it: each time the lines start over.
    for (const std::size_t take : {std::size_t{1}, lines.size() + 1}) {
      std::vector<std::string> got;
      std::string_view raw;
      while (got.size() < take && in->readLine(255, &raw)) got.emplace_back(raw);
      EXPECT_EQ(got, std::vector<std::string>(lines.begin(),
                                              lines.begin() + std::min(take, lines.size())));
      ASSERT_TRUE(in->rewind());
    }
  }
  FailingSource source("UI  - 1\n", 100);
  DosReader fromSource(source);
  EXPECT_FALSE(fromSource.rewind()) << "a source of the caller's cannot be read again";
}

TEST(DosReader, BytesReadCountWhatCameFromTheSource) {
  // Three blocks and a part, with carriage returns (counted, though dropped).
  std::string bytes;
  while (bytes.size() < 3 * 64 * 1024 + 1000) bytes += "TI  - a line of text\r\n";
  const testing_support::TempFolder folder;
  const int fd = fileHolding(folder, bytes);
  ASSERT_GE(fd, 0);
  DosReader fromFile(fd);
  DosReader fromMemory{std::string_view(bytes)};
  FailingSource source(bytes, bytes.size() + 1);
  DosReader fromSource(source);
  for (DosReader* in : {&fromFile, &fromMemory, &fromSource}) {
    EXPECT_EQ(in->bytesRead(), 0u);
    std::string_view raw;
    ASSERT_TRUE(in->readLine(255, &raw));
    EXPECT_GT(in->bytesRead(), 0u);
    EXPECT_LE(in->bytesRead(), bytes.size());
    std::uint64_t before = in->bytesRead();
    while (in->readLine(255, &raw)) {
      EXPECT_GE(in->bytesRead(), before);
      before = in->bytesRead();
    }
    EXPECT_EQ(in->bytesRead(), bytes.size());
  }
  for (DosReader* in : {&fromFile, &fromMemory}) {
    ASSERT_TRUE(in->rewind());
    EXPECT_EQ(in->bytesRead(), 0u) << "counted from the start again";
  }
}

TEST(AsCString, EndsAtFirstZeroByte) {
  EXPECT_EQ(asCString(std::string_view("ab\0cd\n", 6)), "ab");
  EXPECT_EQ(asCString(std::string_view("\0ab", 3)), "");
  EXPECT_EQ(asCString("abc\n"), "abc\n");
}

}  // namespace
}  // namespace kirolane
