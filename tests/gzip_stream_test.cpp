// gzip inputs: the reader inflates them as it reads, in whatever pieces the
// source gives them, and says where broken data broke.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_source.h"
#include "gzip_test_data.h"
#include "platform/gzip_stream.h"
#include "platform/line_reader.h"

namespace kirolane {
namespace {

using testing_support::gzipMember;

// What an inflating reader hands out of `bytes`, given in short reads of random
// sizes: the lines, joined, and whether the data broke (and where).
struct Inflated {
  std::string text;
  bool broken = false;
  std::uint64_t brokenAt = 0;
  bool inflating = false;
};

Inflated inflate(const std::string& bytes, std::uint32_t seed = 1) {
  FailingSource source(bytes, bytes.size() + 1, seed);
  DosReader in(source);
  in.inflateGzip();
  Inflated r;
  std::string_view line;
  while (in.readLine(DosReader::kMaxLimit, &line)) r.text.append(line);
  r.broken = in.brokenStream();
  r.brokenAt = in.brokenAt();
  r.inflating = in.inflating();
  EXPECT_EQ(in.error(), r.broken);
  return r;
}

// A text of many lines, large enough for several blocks of the reader.
std::string lines(int n, const std::string& tag) {
  std::string s;
  for (int i = 0; i < n; ++i) s += tag + "  - line " + std::to_string(i * 7919 % 100003) + "\n";
  return s;
}

TEST(GzipInput, InflatesMembersInAnyPiecesAsTheTextTheyHold) {
  ASSERT_TRUE(canInflate());
  const std::string a = lines(30000, "TI");  // several inflated and compressed blocks
  const std::string b = lines(5, "AB");
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"one member", gzipMember(a), a},
      {"two members are one stream", gzipMember(a) + gzipMember(b), a + b},
      {"an empty member between", gzipMember(b) + gzipMember("") + gzipMember(b), b + b},
      {"only an empty member", gzipMember(""), ""},
      {"a member cut mid-line by the next", gzipMember("TI  - par") + gzipMember("t\n"),
       "TI  - part\n"},
  };
  for (const Case& c : cases) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
      const Inflated r = inflate(c.bytes, seed);
      EXPECT_TRUE(r.inflating) << c.what;
      EXPECT_FALSE(r.broken) << c.what;
      EXPECT_EQ(r.text, c.text) << c.what << " seed " << seed;
    }
  }
}

TEST(GzipInput, OtherDataIsReadAsItIs) {
  const std::string cases[] = {"", "\x1f", "\x1f\x8a rest\n", "PMID- 1\nTI  - t\n",
                               std::string("\x8b\x1f\n", 3)};
  for (const std::string& bytes : cases) {
    const Inflated r = inflate(bytes);
    EXPECT_FALSE(r.inflating) << bytes;
    EXPECT_EQ(r.text, bytes);
  }
  // Without inflateGzip() gzip data stay as they are too.
  const std::string gz = gzipMember("TI  - t\n");
  DosReader in{std::string_view(gz)};
  EXPECT_EQ(in.peek(gz.size()), gz);
}

TEST(GzipInput, BrokenDataEndTheLinesAndSayWhere) {
  const std::string text = lines(20000, "TI");
  const std::string gz = gzipMember(text);
  ASSERT_GT(gz.size(), 1000u);
  // Cut anywhere inside the member (its header, its blocks, its trailer): the
  // lines before the cut, then a break at the cut. (One byte is no gzip data.)
  for (const std::size_t cut : {std::size_t{2}, std::size_t{5}, std::size_t{11}, gz.size() / 3,
                                gz.size() / 2, gz.size() - 8, gz.size() - 1}) {
    const Inflated r = inflate(gz.substr(0, cut));
    EXPECT_TRUE(r.broken) << cut;
    EXPECT_EQ(r.brokenAt, cut) << cut;
    EXPECT_TRUE(text.starts_with(r.text)) << cut;
  }
  // A wrong check sum: the text inflated, then the break, in the trailer.
  std::string badCrc = gz;
  badCrc[gz.size() - 6] = static_cast<char>(badCrc[gz.size() - 6] ^ 0x55);
  const Inflated crc = inflate(badCrc);
  EXPECT_TRUE(crc.broken);
  EXPECT_GE(crc.brokenAt, gz.size() - 8);
  // Bytes after a member that start none: broken where they start.
  const std::string member = gzipMember("TI  - t\n");
  const Inflated garbage = inflate(member + "TI  - after\n");
  EXPECT_TRUE(garbage.broken);
  EXPECT_EQ(garbage.brokenAt, member.size());
  EXPECT_EQ(garbage.text, "TI  - t\n");
  // A damaged deflate block: broken inside the member.
  std::string damaged = gz;
  for (std::size_t i = 20; i < 60; ++i) damaged[i] = '\xff';
  const Inflated bad = inflate(damaged);
  EXPECT_TRUE(bad.broken);
  EXPECT_GE(bad.brokenAt, 20u);
  EXPECT_LE(bad.brokenAt, gz.size());
}

TEST(GzipInput, RewindInflatesFromTheStartAgain) {
  const std::string text = lines(20000, "AU");
  const std::string gz = gzipMember(text);
  DosReader in{std::string_view(gz)};
  in.inflateGzip();
  std::string first;
  std::string_view line;
  for (int i = 0; i < 100 && in.readLine(DosReader::kMaxLimit, &line); ++i) first.append(line);
  ASSERT_TRUE(in.rewind());
  std::string again;
  while (in.readLine(DosReader::kMaxLimit, &line)) again.append(line);
  EXPECT_TRUE(in.inflating());
  EXPECT_EQ(again, text);
  EXPECT_EQ(in.bytesRead(), gz.size());  // the compressed bytes
  EXPECT_TRUE(text.starts_with(first));
}

}  // namespace
}  // namespace kirolane
