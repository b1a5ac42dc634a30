// The ID table: the built-in contents and what a configuration file makes of them.
#include "config/id_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/dos_text.h"
#include "run/test_reset.h"

namespace kirolane {
namespace {

void readCfg(const std::string& bytes) {
  resetRunState();
  DosReader in{std::string_view(bytes)};
  EXPECT_EQ(readCfgFile(in), 0);
}

TEST(IdTable, BuiltinTable) {
  resetRunState();
  useBuiltinIds();
  EXPECT_EQ(idTable.refId, "UI");
  ASSERT_EQ(idTable.idCount, 11);
  const std::vector<std::string> ids = {"**", "UI", "AU", "TI", "RF", "CM",
                                        "AD", "AB", "MH", "PT", "LA", "SO"};
  EXPECT_EQ(idTable.ids, ids);
  for (int i = 0; i <= 11; ++i) {
    const std::string want = (i == 2) ? ", " : (i == 8 || i == 9) ? "; " : " ";
    EXPECT_EQ(idTable.seps[static_cast<std::size_t>(i)], want) << "field " << i;
  }
}

struct CfgCase {
  const char* what;
  std::string bytes;
  std::string refId;
  std::vector<std::string> ids;   // fields 1 to idCount
  std::vector<std::string> seps;  // fields 1 to idCount
};

TEST(ReadCfgFile, Cases) {
  const CfgCase cases[] = {
      {"ID alone gets a blank", "UI\nAU\n", "UI", {"AU"}, {" "}},
      {"quoted separator", "UI\nAU \", \"\n", "UI", {"AU"}, {", "}},
      {"text after the closing quote ignored", "UI\nAU \"; \" trailing\n", "UI", {"AU"}, {"; "}},
      {"one blank then line feed", "UI\nAU \n", "UI", {"AU"}, {"\n"}},
      {"two blanks then line feed", "UI\nAU  \n", "UI", {"AU"}, {" \n"}},
      {"empty quotes leave the line feed", "UI\nAU \"\"\n", "UI", {"AU"}, {"\n"}},
      {"unclosed quote runs to the line end", "UI\nAU \"; \n", "UI", {"AU"}, {"; \n"}},
      {"two blanks before the quote", "UI\nAU  \", \"\n", "UI", {"AU"}, {" "}},
      {"unquoted separator", "UI\nMH ; \n", "UI", {"MH"}, {"; \n"}},
      {"quotes at end of data give a blank", "UI\nAU \"\"", "UI", {"AU"}, {" "}},
      {"tab ends the ID", "UI\nAU\t\"-\"\n", "UI", {"AU"}, {"-"}},
      {"quote glued to the ID", "UI\nAU\", \"\n", "UI", {"AU\","}, {"\n"}},
      {"leading blanks and tabs skipped", " \tUI rest\n\t  AU\n", "UI", {"AU"}, {" "}},
      {"blank lines use no index", "UI\n\n  \t\nAU\n\nTI\n", "UI", {"AU", "TI"}, {" ", " "}},
      {"blank first line gives empty record start", "\nAU\n", "", {"AU"}, {" "}},
      {"first line only", "UI\n", "UI", {}, {}},
      {"no lines at all", "", "", {}, {}},
      {"carriage returns dropped", "UI\r\nAU \", \"\r\n", "UI", {"AU"}, {", "}},
      {"Ctrl-Z ends the file", "UI\nAU\n\x1aTI\n", "UI", {"AU"}, {" "}},
      {"zero byte ends the line",
       std::string("UI\nAU \"x\0y\"\nTI\n", 15),
       "UI",
       {"AU", "TI"},
       {"x", " "}},
      {"long first line read in pieces", "UI" + std::string(97, ' ') + "AU\n", "UI", {"AU"}, {" "}},
      {"98 characters and a line feed are one line",
       "UI\nAU \"" + std::string(93, '-') + "\"\n",
       "UI",
       {"AU"},
       {std::string(93, '-')}},
  };
  for (const CfgCase& c : cases) {
    readCfg(c.bytes);
    EXPECT_EQ(idTable.refId, c.refId) << c.what;
    ASSERT_EQ(idTable.idCount, static_cast<int>(c.ids.size())) << c.what;
    for (std::size_t i = 1; i <= c.ids.size(); ++i) {
      EXPECT_EQ(idTable.ids[i], c.ids[i - 1]) << c.what;
      EXPECT_EQ(idTable.seps[i], c.seps[i - 1]) << c.what;
    }
    if (!c.bytes.empty()) {
      EXPECT_EQ(idTable.ids[0], "**") << c.what;
      EXPECT_EQ(idTable.seps[0], " ") << c.what;
    }
  }
}

struct ModeCase {
  const char* what;
  std::string bytes;
  bool pubmed;
};

TEST(ReadCfgFile, FourLetterIdMakesPubmedTable) {
  const ModeCase cases[] = {
      {"four-letter record start", "PMID\nTI\nAU\n", true},
      {"four-letter record start that is no field", "PMID\nTI\n", true},
      {"four-letter field", "UI\nTI\nSTAT\n", true},
      {"four-letter field with separator", "UI\nMHDA \"; \"\n", true},
      {"lower-case letters count", "UI\nedat\n", true},
      {"four-letter word after the first on the line", "UI\nAU PMID\n", false},
      {"four-letter ID ignored on the first line after its word", "UI PMID\nAU\n", false},
      {"two and three letters only", "UI\nAU\nFAU\nMH \"; \"\n", false},
      {"five letters", "PMIDX\nTI\n", false},
      {"four characters, one a digit", "UI\nPM1D\n", false},
      {"four characters with a glued quote", "UI\nAUT\"\n", false},
      {"empty file", "", false},
  };
  for (const ModeCase& c : cases) {
    readCfg(c.bytes);
    EXPECT_EQ(idTable.pubmed, c.pubmed) << c.what;
  }
}

TEST(IdTable, BuiltinTableIsNoPubmedTable) {
  readCfg("PMID\nSTAT\n");
  ASSERT_TRUE(idTable.pubmed);
  useBuiltinIds();
  EXPECT_FALSE(idTable.pubmed);
}

TEST(ReadCfgFile, LongLineSplitsIntoFieldLines) {
  // A 103-character field line: its first 99 characters are one line, the rest the next.
  readCfg("UI\nAU" + std::string(97, ' ') + "ZTI\n");
  ASSERT_EQ(idTable.idCount, 2);
  EXPECT_EQ(idTable.ids[1], "AU");
  EXPECT_EQ(idTable.seps[1], std::string(96, ' '));
  EXPECT_EQ(idTable.ids[2], "ZTI");
}

TEST(ReadCfgFile, ManyFieldsAllKept) {
  std::string cfg = "UI\n";
  for (int i = 0; i < 40; ++i) cfg += "F" + std::to_string(i) + "\n";
  readCfg(cfg);
  ASSERT_EQ(idTable.idCount, 40);
  EXPECT_EQ(idTable.ids[40], "F39");
}

class OpenCfgFile : public testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    // One folder per test and process: ctest runs the tests of this fixture at once.
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("kirolane_open_cfg_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "env");
    std::filesystem::current_path(dir_);
    unsetenv("KIROLANE");
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    unsetenv("KIROLANE");
  }
  static void put(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  static std::string firstLine(DosReader* in) {
    std::string_view raw;
    if (in == nullptr || !in->readLine(99, &raw)) return "<none>";
    return std::string(raw);
  }
  std::filesystem::path old_, dir_;
};

TEST_F(OpenCfgFile, CurrentFolderThenKirolaneFolder) {
  EXPECT_EQ(firstLine(openCfgFile("kirolane", "kirolane.cfg").get()), "<none>");
  put(dir_ / "env/kirolane.cfg", "ENV\n");
  EXPECT_EQ(firstLine(openCfgFile("kirolane", "kirolane.cfg").get()), "<none>");
  setenv("KIROLANE", (dir_ / "env").c_str(), 1);
  EXPECT_EQ(firstLine(openCfgFile("kirolane", "kirolane.cfg").get()), "ENV\n");
  put(dir_ / "kirolane.cfg", "HERE\n");
  EXPECT_EQ(firstLine(openCfgFile("kirolane", "kirolane.cfg").get()), "HERE\n");
}

TEST_F(OpenCfgFile, FolderNamedLikeTheFileIsNotAConfiguration) {
  std::filesystem::create_directory(dir_ / "kirolane.cfg");
  put(dir_ / "env/kirolane.cfg", "ENV\n");
  setenv("KIROLANE", (dir_ / "env").c_str(), 1);
  EXPECT_EQ(firstLine(openCfgFile("kirolane", "kirolane.cfg").get()), "ENV\n");
}

TEST_F(OpenCfgFile, SetupIdsFallsBackToBuiltinTable) {
  resetRunState();
  setenv("KIROLANE", (dir_ / "missing").c_str(), 1);
  setupIds();
  EXPECT_EQ(idTable.idCount, 11);
  put(dir_ / "kirolane.cfg", "PM\nTI\n");
  setupIds();
  EXPECT_EQ(idTable.refId, "PM");
  EXPECT_EQ(idTable.idCount, 1);
}

}  // namespace
}  // namespace kirolane
