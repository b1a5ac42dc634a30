// The set of record-start IDs of --unique: numbers and other IDs, each taken once,
// through the growth of its tables, in the few bytes per ID it promises.
#include "records/id_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kirolane {
namespace {

// IDs that must all be told apart: numbers at the edges of 32 bits, numbers with a
// leading zero (kept as text), and IDs that are no numbers.
const char* const kDistinct[] = {
    "0",   "00",  "123",        "0123",   "4294967294", "4294967295", "4294967296", "99999999999",
    "12a", "a12", "S0140-6736", "PMC123", "1 2",        "-1",         "\xC3\xBC",
};

TEST(IdSet, EachIdIsTakenOnce) {
  IdSet set;
  for (const char* id : kDistinct) {
    EXPECT_FALSE(set.contains(id)) << id;
    EXPECT_TRUE(set.insert(id)) << id;
  }
  for (const char* id : kDistinct) {
    EXPECT_TRUE(set.contains(id)) << id;
    EXPECT_FALSE(set.insert(id)) << id << " taken twice";
  }
  EXPECT_EQ(set.size(), std::size(kDistinct));
}

TEST(IdSet, AnEmptyIdIsNeverADuplicate) {
  IdSet set;
  EXPECT_TRUE(set.insert(""));
  EXPECT_TRUE(set.insert(""));
  EXPECT_FALSE(set.contains(""));
  EXPECT_EQ(set.size(), 0u);
}

TEST(IdSet, GrowsAndKeepsEveryIdInAFewBytesEach) {
  IdSet set;
  constexpr int kNumbers = 300000;
  constexpr int kTexts = 20000;
  for (int i = 0; i < kNumbers; ++i) ASSERT_TRUE(set.insert(std::to_string(30000000 + 2 * i)));
  for (int i = 0; i < kTexts; ++i) ASSERT_TRUE(set.insert("doi-" + std::to_string(i)));
  EXPECT_EQ(set.size(), static_cast<std::size_t>(kNumbers + kTexts));
  for (int i = 0; i < kNumbers; ++i) {
    ASSERT_TRUE(set.contains(std::to_string(30000000 + 2 * i))) << i;
    ASSERT_FALSE(set.contains(std::to_string(30000001 + 2 * i))) << i;
  }
  for (int i = 0; i < kTexts; ++i) ASSERT_FALSE(set.insert("doi-" + std::to_string(i))) << i;
  // A number takes at most 32/3 bytes of table; a text its bytes and length (the
  // arena at most doubled) and at most 64/3 bytes of table.
  const std::size_t textBytes = kTexts * (4 + 9);
  EXPECT_LE(set.heapBytes(), kNumbers * 32 / 3 + 2 * textBytes + kTexts * 64 / 3 + 1024);
}

TEST(IdSet, IntersectsAndMerges) {
  IdSet a;
  IdSet b;
  for (const char* id : {"1", "2", "x"}) a.insert(id);
  for (const char* id : {"3", "y", "01"}) b.insert(id);
  EXPECT_FALSE(a.intersects(b));
  EXPECT_FALSE(b.intersects(a));
  IdSet c;
  c.insert("y");
  EXPECT_TRUE(b.intersects(c));
  EXPECT_TRUE(c.intersects(b));
  IdSet d;
  d.insert("2");
  EXPECT_TRUE(a.intersects(d));
  a.merge(b);
  EXPECT_EQ(a.size(), 6u);
  for (const char* id : {"1", "2", "x", "3", "y", "01"}) EXPECT_TRUE(a.contains(id)) << id;
  EXPECT_FALSE(a.contains("4"));
}

}  // namespace
}  // namespace kirolane
