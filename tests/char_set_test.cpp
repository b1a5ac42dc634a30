// The conversion of the old character sets to UTF-8: the characters of bytes that
// differ between the sets, the replacement character, and the reader that converts
// whole blocks, whatever sizes the source's reads come in.
#include "platform/char_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_source.h"
#include "latin1.h"
#include "platform/line_reader.h"

namespace kirolane {
namespace {

struct ByteCase {
  Encoding encoding;
  unsigned char byte;
  const char* utf8;  // its character; "\xEF\xBF\xBD" when it has none
  bool replaced;
};

const ByteCase kBytes[] = {
    {Encoding::kLatin1, 0xFC, "ü", false},
    {Encoding::kLatin1, 0x80, "\xC2\x80", false},  // a C1 control in Latin-1
    {Encoding::kLatin1, 0xFF, "ÿ", false},
    {Encoding::kCp1252, 0x80, "€", false},
    {Encoding::kCp1252, 0x9F, "Ÿ", false},
    {Encoding::kCp1252, 0x81, "\xEF\xBF\xBD", true},
    {Encoding::kCp1252, 0x8D, "\xEF\xBF\xBD", true},
    {Encoding::kCp1252, 0x8F, "\xEF\xBF\xBD", true},
    {Encoding::kCp1252, 0x90, "\xEF\xBF\xBD", true},
    {Encoding::kCp1252, 0x9D, "\xEF\xBF\xBD", true},
    {Encoding::kCp437, 0x81, "ü", false},
    {Encoding::kCp437, 0xC4, "─", false},
    {Encoding::kCp437, 0xDB, "█", false},
    {Encoding::kCp437, 0x9D, "¥", false},
    {Encoding::kCp850, 0x9D, "Ø", false},
    {Encoding::kCp850, 0xC4, "─", false},
    {Encoding::kCp850, 0xD5, "ı", false},
};

TEST(ToUtf8, BytesBecomeTheirCharacters) {
  for (const ByteCase& c : kBytes) {
    SCOPED_TRACE(std::string(kEncodingNames[static_cast<int>(c.encoding)]) + " byte " +
                 std::to_string(c.byte));
    ToUtf8 conv;
    ASSERT_TRUE(conv.setUp(c.encoding));
    const std::string raw(1, static_cast<char>(c.byte));
    char dst[ToUtf8::kMaxGrowth + 1];
    const std::size_t n = conv.convert(raw, dst);
    EXPECT_EQ(std::string(dst, n), c.utf8);
    EXPECT_EQ(conv.replaced(), c.replaced ? 1u : 0u);
  }
}

TEST(ToUtf8, AsciiStaysAsItIsInEverySet) {
  for (const Encoding e :
       {Encoding::kLatin1, Encoding::kCp1252, Encoding::kCp437, Encoding::kCp850}) {
    ToUtf8 conv;
    ASSERT_TRUE(conv.setUp(e));
    std::string ascii;
    for (int b = 0; b < 0x80; ++b) ascii += static_cast<char>(b);
    std::vector<char> dst(ascii.size() * ToUtf8::kMaxGrowth + 1);
    const std::size_t n = conv.convert(ascii, dst.data());
    EXPECT_EQ(std::string(dst.data(), n), ascii) << kEncodingNames[static_cast<int>(e)];
    EXPECT_EQ(conv.replaced(), 0u);
  }
}

// Lines of varied lengths, every other byte above 0x7F in places, CR LF ends:
// several hundred kilobytes, so that the converted text fills many read blocks
// and its two-byte characters fall across their ends.
std::string accentedText() {
  std::string s;
  for (int i = 0; i < 6000; ++i) {
    s += "AB  - ";
    for (int k = 0; k < 10 + i % 70; ++k)
      s += (k + i) % 3 == 0 ? static_cast<char>(0xC0 + k % 64) : 'a';
    s += i % 2 == 0 ? "\r\n" : "\n";
  }
  return s;
}

std::vector<std::string> linesOf(DosReader& in) {
  std::vector<std::string> lines;
  std::string_view line;
  while (in.readLine(DosReader::kMaxLimit, &line)) lines.emplace_back(line);
  return lines;
}

TEST(DosReaderDecoding, ReadsOfAnySizeConvertAsOneBlockDoes) {
  const std::string raw = accentedText();
  std::string cooked = testing_support::latin1ToUtf8(raw);
  // The expected lines: the converted text with its CR LF made LF.
  std::vector<std::string> expected;
  std::string cur;
  for (std::size_t i = 0; i < cooked.size(); ++i) {
    if (cooked[i] == '\r' && i + 1 < cooked.size() && cooked[i + 1] == '\n') continue;
    cur += cooked[i];
    if (cooked[i] == '\n') {
      expected.push_back(cur);
      cur.clear();
    }
  }
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    FailingSource dribble(raw, raw.size() + 1, seed);  // reads of random sizes, no failure
    DosReader in(dribble);
    in.decodeFrom(Encoding::kLatin1);
    EXPECT_EQ(linesOf(in), expected);
    EXPECT_FALSE(in.error());
    EXPECT_EQ(in.bytesRead(), raw.size()) << "the count is of the source's bytes";
    EXPECT_EQ(in.replacedBytes(), 0u);
  }
  DosReader whole(raw);
  whole.decodeFrom(Encoding::kLatin1);
  EXPECT_EQ(linesOf(whole), expected);
}

TEST(DosReaderDecoding, ReplacedBytesCountedAcrossBlocksAndAgainAfterRewind) {
  std::string raw;
  std::size_t undefined = 0;
  for (int i = 0; i < 40000; ++i) {
    raw += "TI  - x\x80";
    if (i % 7 == 0) {
      raw += "\x81\x9D";
      undefined += 2;
    }
    raw += "\n";
  }
  DosReader in(raw);
  in.decodeFrom(Encoding::kCp1252);
  const std::vector<std::string> first = linesOf(in);
  ASSERT_EQ(first.size(), 40000u);
  EXPECT_EQ(first[0], "TI  - x€\xEF\xBF\xBD\xEF\xBF\xBD\n");
  EXPECT_EQ(first[1], "TI  - x€\n");
  EXPECT_EQ(in.replacedBytes(), undefined);
  ASSERT_TRUE(in.rewind());
  EXPECT_EQ(in.replacedBytes(), 0u);
  EXPECT_EQ(linesOf(in), first);
  EXPECT_EQ(in.replacedBytes(), undefined);
}

TEST(DosReaderDecoding, NoByteOrderMarkOutsideUtf8) {
  const std::string raw = "\xEF\xBB\xBFUI  - 1\n";
  DosReader plain(raw);
  EXPECT_TRUE(plain.skipByteOrderMark());
  DosReader latin1(raw);
  latin1.decodeFrom(Encoding::kLatin1);
  EXPECT_FALSE(latin1.skipByteOrderMark());
  std::string_view line;
  ASSERT_TRUE(latin1.readLine(DosReader::kMaxLimit, &line));
  EXPECT_EQ(line, "ï»¿UI  - 1\n");
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool utf8;
};

const Utf8Case kUtf8Cases[] = {
    {"ascii", "UI  - 1\n", true},
    {"two, three and four bytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", true},
    {"the edges", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", true},
    {"latin1", "G\xFCnther", false},
    {"a continuation byte first", "\x80", false},
    {"overlong two bytes", "\xC0\xAF", false},
    {"overlong three bytes", "\xE0\x9F\xBF", false},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
    {"a surrogate", "\xED\xA0\x80", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    {"F5", "\xF5\x80\x80\x80", false},
    {"too few continuation bytes", "\xE2\x82x", false},
    {"cut off at the end", "x\xE2\x82", false},
    {"a long run of ascii, then latin1",
     std::string(100, 'a') + "\xE9" + std::string(40, 'b'), false},
};

// Whole and in two pieces split at every byte, the same answer.
TEST(Utf8Check, WellFormedOrNotWhereverThePiecesSplit) {
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    Utf8Check whole;
    whole.feed(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(!whole.bad(true), c.utf8);
    for (std::size_t k = 0; k <= c.bytes.size(); ++k) {
      Utf8Check split;
      split.feed(c.bytes.data(), k);
      split.feed(c.bytes.data() + k, c.bytes.size() - k);
      EXPECT_EQ(!split.bad(true), c.utf8) << "split at " << k;
    }
    // Amid ASCII, at every place of the 64-byte windows the check takes at once
    // (a character across a window's end, the bytes at the very end of the data).
    for (std::size_t k = 0; k < 140; ++k) {
      const std::string amid = std::string(k, 'a') + c.bytes + std::string(k % 3 == 0 ? 0 : 70, 'b');
      Utf8Check check;
      check.feed(amid.data(), amid.size());
      EXPECT_EQ(!check.bad(true), c.utf8) << "after " << k << " bytes of ASCII";
    }
  }
}

// The reader checks what it reads, block by block: a character split between two
// blocks of the source is UTF-8, one cut off by the next block's ASCII is not, and
// bytes after the Ctrl-Z that ends the data do not count. Reads of random sizes
// split the blocks anywhere.
TEST(DosReaderUtf8, CheckedAcrossBlocksAndUpToACtrlZ) {
  const std::string run(70000, 'a');
  const struct {
    const char* name;
    std::string bytes;
    bool utf8;
  } kCases[] = {
      {"ascii", "UI  - 1\n" + run + "\n", true},
      {"characters everywhere", "TI  - " + run + "\xE2\x82\xAC" + run + "\xC3\xBC\n", true},
      {"latin1 far in", "TI  - " + run + run + "\xFC\n", false},
      {"a lead byte then ascii", "TI  - " + run + "\xC3" + run + "\n", false},
      {"latin1 after a ctrl-z", "TI  - " + run + "\n\x1a\xFC", true},
      {"latin1 before a ctrl-z", "TI  - \xFC" + run + "\n\x1a", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DosReader whole(c.bytes);
    linesOf(whole);
    EXPECT_EQ(!whole.notUtf8(), c.utf8);
    for (const std::uint32_t seed : {1u, 2u}) {
      FailingSource dribble(c.bytes, c.bytes.size() + 1, seed);
      DosReader in(dribble);
      linesOf(in);
      EXPECT_EQ(!in.notUtf8(), c.utf8) << "seed " << seed;
    }
  }
  // Read again from the start, it is checked again.
  const std::string latin1 = "\xFC\n";
  DosReader in(latin1);
  linesOf(in);
  EXPECT_TRUE(in.notUtf8());
  ASSERT_TRUE(in.rewind());
  EXPECT_FALSE(in.notUtf8());
}

// Only the lines handed out count: a translation that stops at a line says the
// same of bytes after it whatever the sizes of the reads that brought them in.
TEST(DosReaderUtf8, OnlyTheLinesHandedOutCount) {
  const std::string head = "UI  - 1\nAU  - " + std::string(300, 'x') + "\n";
  const struct {
    const char* name;
    std::string bytes;
    bool utf8;  // of the first two lines
  } kCases[] = {
      {"latin1 after the lines taken", head + std::string(200, '\xF9') + "\n", true},
      {"latin1 in the lines taken", "UI  - \xFC\n" + head, false},
      {"a character cut by the end of the lines taken", "UI  - 1\xC3\nTI  - a\n", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto takeTwo = [](DosReader& in) {
      std::string_view line;
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(in.readLine(DosReader::kMaxLimit, &line));
    };
    DosReader whole(c.bytes);
    takeTwo(whole);
    EXPECT_EQ(!whole.notUtf8(), c.utf8);
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      FailingSource dribble(c.bytes, c.bytes.size() + 1, seed);
      DosReader in(dribble);
      takeTwo(in);
      EXPECT_EQ(!in.notUtf8(), c.utf8) << "seed " << seed;
    }
  }
}

// A line whose carriage return (or zero byte) the reader drops is cooked in
// place, its bytes moved over the CR; the check takes the bytes as they came, not
// what the move leaves behind. A character that ends a piece cut at the limit
// left a copy of its last byte there.
TEST(DosReaderUtf8, ALineCookedInPlaceIsCheckedAsItCame) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t limit;
  } kCases[] = {
      {"a CR, then a character the limit cuts after", "\r\xF0\x9D\x9C\x83\n", 4},
      {"a zero byte and a CR, then characters", "TI  - \x00\r\xF0\x9D\x9C\x83\xCE\xA5\n", 11},
      {"two CRs before a character at the line end", "AB\r\r\xCE\xA5\n", 80},
      {"a CR before characters read in short reads", "a\r" + std::string(40, 'x') + "\xCE\xA5\n",
       DosReader::kMaxLimit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto readAll = [&](DosReader& in) {
      std::string_view line;
      while (in.readLine(c.limit, &line)) {
      }
    };
    DosReader whole(c.bytes);
    readAll(whole);
    EXPECT_FALSE(whole.notUtf8());
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      FailingSource dribble(c.bytes, c.bytes.size() + 1, seed);
      DosReader in(dribble);
      readAll(in);
      EXPECT_FALSE(in.notUtf8()) << "seed " << seed;
    }
  }
  // Bytes that are no UTF-8 on such a line still count.
  DosReader latin1(std::string_view("a\rb\xFC\n"));
  std::string_view line;
  while (latin1.readLine(80, &line)) {
  }
  EXPECT_TRUE(latin1.notUtf8());
}

}  // namespace
}  // namespace kirolane
