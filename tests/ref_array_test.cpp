// The ref array: gathering a reference's values and writing it as one line.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/records.h"
#include "run/fatal.h"
#include "run/run.h"

namespace kirolane {
namespace {

class RefArrayTest : public testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    useBuiltinIds();
    InitRef(ref);
  }
  // Adds `text` to the field of `line`'s ID, as the run does for a tag line.
  static void add(const std::string& line) {
    ASSERT_EQ(procsLine(line, splitLine), 1) << line;
    EXPECT_EQ(AppdLnToRef(ref, splitLine), 0);
  }
  static std::string written() {
    std::string sink;
    DosWriter out(&sink);
    WriteRecToFile(ref, out);
    out.close();
    return sink;
  }
};

TEST_F(RefArrayTest, RepeatedAndContinuedFieldsJoinWithSeparator) {
  add("UI  - 1\n");
  add("AU  - Smith J\n");
  add("AU  - Doe R\n");
  add("      Jr\n");
  add("MH  - A\n");
  add("MH  - B\n");
  add("TI  - x\n");
  add("      \n");
  EXPECT_EQ(ref[2], "Smith J, Doe R, Jr");
  EXPECT_EQ(ref[8], "A; B");
  EXPECT_EQ(ref[3], "x ");
  EXPECT_EQ(written(), "\"1\",\"Smith J, Doe R, Jr\",\"x \",\"\",\"\",\"\",\"\",\"A; B\",\"\",\"\",\"\"\r\n");
}

TEST_F(RefArrayTest, EmptyTextOnEmptyFieldLeavesItEmpty) {
  add("AU  - \n");
  EXPECT_EQ(ref[2], "");
  add("AU  - a\n");
  add("AU  - \n");
  EXPECT_EQ(ref[2], "a, ");
}

TEST_F(RefArrayTest, InitRefEmptiesEveryField) {
  add("UI  - 1\n");
  add("SO  - s\n");
  InitRef(ref);
  EXPECT_EQ(written(), "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST_F(RefArrayTest, FieldLimitCountsValueAndTextNotSeparator) {
  // 9998 characters of value and text pass (plus one separator); 9999 do not.
  const std::string chunk(90, 'a');
  add("AB  - " + chunk + "\n");
  while (ref[7].size() + 91 <= 9998) add("      " + chunk + "\n");
  const std::size_t room = 9998 - ref[7].size();
  add("      " + std::string(room, 'b') + "\n");
  EXPECT_EQ(ref[7].size(), 9999u);
  ASSERT_EQ(procsLine("      \n", splitLine), 1);
  try {
    AppdLnToRef(ref, splitLine);
    ADD_FAILURE() << "no fatal error past the limit";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.where, "AppdLnToRef");
    EXPECT_STREQ(e.what, "Field far too large to be part of MEDLINE");
    EXPECT_EQ(e.status, 30);
  }
  EXPECT_EQ(ref[7].size(), 9999u);
}

TEST_F(RefArrayTest, UnsetSlotZeroIsFatal) {
  ref[0] = "x";
  ASSERT_EQ(procsLine("AU  - a\n", splitLine), 1);
  try {
    AppdLnToRef(ref, splitLine);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.where, "appdLnToRef");
    EXPECT_EQ(e.status, 60);
  }
}

TEST_F(RefArrayTest, NoFieldsWritesOneEmptyValue) {
  idTable.idCount = 0;
  InitRef(ref);
  EXPECT_EQ(written(), "\"\"\r\n");
}

TEST_F(RefArrayTest, LineFeedInSeparatorIsWrittenAsLineEnd) {
  idTable.seps[2] = "\n";
  add("AU  - a\n");
  add("AU  - b\n");
  EXPECT_EQ(written(), "\"\",\"a\r\nb\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST_F(RefArrayTest, WriteFailureIsFatal) {
  add("UI  - 1\n");
  DosWriter out(open("/dev/full", O_WRONLY), 1, false, true);
  try {
    WriteRecToFile(ref, out);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.where, "fcn WriteRecToFile");
    EXPECT_STREQ(e.what, "write failed");
    EXPECT_EQ(e.status, 80);
  }
}

}  // namespace
}  // namespace kirolane
