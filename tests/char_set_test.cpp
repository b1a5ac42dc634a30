// The conversion of the old character sets to UTF-8: the characters of bytes that
// differ between the sets, the replacement character, and the reader that converts
// whole blocks, whatever sizes the source's reads come in.
#include "platform/char_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_source.h"
#include "latin1.h"
#include "platform/dos_text.h"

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

}  // namespace
}  // namespace kirolane
