// The ID table: the built-in contents and what a configuration file makes of them.
#include "config/id_table.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_reader.h"

namespace kirolane {
namespace {

// The table of a configuration file with these bytes, read from memory.
IdTable readCfg(const std::string& bytes) {
  // The braces matter: with parentheses, `std::string_view(bytes)` would read as a parameter named
  // `bytes`, and the line would declare a function. The view points into `bytes`, which outlives
  // the reader here.
  DosReader in{std::string_view(bytes)};
  return readCfgFile(in);
}

TEST(IdTable, BuiltinTable) {
  const IdTable table = builtinIds(false);
  EXPECT_EQ(table.refId, "UI");
  // idCount leaves out entry 0, so the vectors hold twelve entries for a count of 11: "**" comes
  // first and field 1 sits at index 1.
  ASSERT_EQ(table.idCount, 11);
  const std::vector<std::string> ids = {"**", "UI", "AU", "TI", "RF", "CM",
                                        "AD", "AB", "MH", "PT", "LA", "SO"};
  EXPECT_EQ(table.ids, ids);
  for (int i = 0; i <= 11; ++i) {
    // By index, 2 is AU, 8 is MH and 9 is PT, the fields joined by a comma or a semicolon; the
    // others, entry 0 among them, have a single blank.
    const std::string want = (i == 2) ? ", " : (i == 8 || i == 9) ? "; " : " ";
    EXPECT_EQ(table.seps[static_cast<std::size_t>(i)], want) << "field " << i;
  }
}

// -t's names: "medline" and "pubmed" are the two built-in tables, nothing else is.
TEST(IdTable, BuiltinTableByName) {
  const std::optional<IdTable> medline = builtinTable("medline");
  ASSERT_TRUE(medline.has_value());
  EXPECT_FALSE(medline->pubmed);
  EXPECT_EQ(medline->ids, builtinIds(false).ids);
  const std::optional<IdTable> pubmed = builtinTable("pubmed");
  ASSERT_TRUE(pubmed.has_value());
  EXPECT_TRUE(pubmed->pubmed);
  EXPECT_EQ(pubmed->ids, builtinIds(true).ids);
  // The match is exact: an empty name, upper case or a trailing blank gives no table.
  for (const char* name : {"", "MEDLINE", "pubmed ", "sql"}) {
    EXPECT_FALSE(builtinTable(name).has_value()) << "'" << name << "'";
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
  // The expected separators follow one rule: the character that ends the ID is passed over, then
  // any quotes directly after it, and the separator runs to the next quote or the line's end, line
  // feed included. So `AU  ", "` with two blanks gives " ", since the second blank is met before
  // the quote. If nothing is left, as in "AU\n", the separator is a blank. The zero-byte case
  // passes its length, 15, since a string built from the bare literal would stop at the zero.
  const CfgCase cases[] = {
      {"ID alone gets a blank", "UI\nAU\n", "UI", {"AU"}, {" "}},
      {"quoted separator", "UI\nAU \", \"\n", "UI", {"AU"}, {", "}},
      {"text after the closing quote names the column",
       "UI\nAU \"; \" trailing\n",
       "UI",
       {"AU"},
       {"; "}},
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
    const IdTable table = readCfg(c.bytes);
    EXPECT_EQ(table.refId, c.refId) << c.what;
    // A wrong count stops the whole test here, before the loop below could index past the end of
    // the table's vectors.
    ASSERT_EQ(table.idCount, static_cast<int>(c.ids.size())) << c.what;
    for (std::size_t i = 1; i <= c.ids.size(); ++i) {
      // The table counts fields from 1 and the case's lists from 0, hence the shift by one.
      EXPECT_EQ(table.ids[i], c.ids[i - 1]) << c.what;
      EXPECT_EQ(table.seps[i], c.seps[i - 1]) << c.what;
    }
    // With no bytes at all, nothing is expected of entry 0, so it is not indexed.
    if (!c.bytes.empty()) {
      EXPECT_EQ(table.ids[0], "**") << c.what;
      EXPECT_EQ(table.seps[0], " ") << c.what;
    }
  }
}

struct NameCase {
  const char* what;
  std::string line;  // a field line
  std::string sep, name;
};

TEST(ReadCfgFile, ColumnNamesFollowTheSeparator) {
  // A name is what follows the closing quote of the separator, trimmed and stripped of quotes at
  // its ends. In the title case the text is `"the "title""`: the first quote and both last ones
  // go, and the one left inside becomes an apostrophe, giving `the 'title`.
  const NameCase cases[] = {
      {"name after the closing quote", "AB \" \" abstract\n", " ", "abstract"},
      {"blanks, tabs and line feed around it dropped", "AU \"; \"\t authors list \t\n", "; ",
       "authors list"},
      {"quotes around it dropped, inside made apostrophes", "TI \" \" \"the \"title\"\"\n", " ",
       "the 'title"},
      {"nothing after the quote: no name", "AU \"; \"\n", "; ", ""},
      {"only blanks after the quote: no name", "AU \"; \"   \n", "; ", ""},
      {"no quoted separator: the text is the separator", "AB abstract\n", "abstract\n", ""},
      {"unclosed quote: all of it is the separator", "AB \" abstract\n", " abstract\n", ""},
      {"ID alone", "AB\n", " ", ""},
  };
  for (const NameCase& c : cases) {
    // The first line of a configuration gives the record start, so one is put in front to make the
    // case's line field 1.
    const IdTable table = readCfg("UI\n" + c.line);
    ASSERT_EQ(table.idCount, 1) << c.what;
    EXPECT_EQ(table.seps[1], c.sep) << c.what;
    EXPECT_EQ(table.names[1], c.name) << c.what;
    // A column without a name of its own goes by its ID.
    EXPECT_EQ(columnName(table, 1), c.name.empty() ? table.ids[1] : c.name) << c.what;
  }
}

struct RouteCase {
  const char* what;
  std::string fields;  // field lines after "PMID"
  // Every routed tag as "TAG:plain field:qualified field+ending...:X of:Y of",
  // in the order the table names them.
  std::vector<std::string> routes;
  // The field numbers of the per-author columns, in order; a column's position in this list is the
  // number that the routes use for it.
  std::vector<int> authorFields;
};

// Writes a route as one string, so that a failed comparison shows it readably. `AID:1:2 [doi]::`
// is tag AID with plain field 1, field 2 for items ending in " [doi]", and no per-author columns.
// A plain field of 0 means the tag has none. The spare list adds a fifth part when it is not
// empty. Numbers are joined without a mark between them: "01" is columns 0 and 1.
std::string describe(const TagRoute& r) {
  std::string s = r.tag + ":" + std::to_string(r.plainField) + ":";
  for (const QualifiedColumn& q : r.qualified) s += std::to_string(q.field) + q.ending;
  s += ":";
  for (int c : r.itemOfAuthorCols) s += std::to_string(c);
  s += ":";
  for (int c : r.authorOfAuthorCols) s += std::to_string(c);
  if (!r.spareAuthorOfAuthorCols.empty()) s += ":";
  for (int c : r.spareAuthorOfAuthorCols) s += std::to_string(c);
  return s;
}

TEST(ReadCfgFile, QualifierAndPerAuthorColumnsRouteTheirTags) {
  // Take "AU, AD@FAU, AD@IR": the per-author columns are fields 2 and 3, so authorFields is {2, 3}
  // and they are columns 0 and 1. AD supplies the items of both ("01"), FAU the authors of column
  // 0 and IR those of column 1. AU stands in as spare for column 0, because it is tied to FAU; IR
  // has no such spare. A repeated column gets no route of its own, so its field stays empty.
  const RouteCase cases[] = {
      {"plain columns only", "AID\nFAU\n", {}, {}},
      {"qualifier columns with and without a plain one",
       "AID\nAID[doi]\nIS(Linking)\n",
       {"AID:1:2 [doi]::", "IS:0:3 (Linking)::"},
       {}},
      {"several qualifiers on one tag", "LID[pii]\nLID[doi]\n", {"LID:0:1 [pii]2 [doi]::"}, {}},
      {"per-author column", "FAU\nAD@FAU\nAD\n", {"AD:3::0:", "FAU:1:::0", "AU:0::::0"}, {2}},
      {"per-author columns by FAU go by AU without it, others not",
       "AU\nAD@FAU\nAD@IR\n",
       {"AD:0::01:", "FAU:0:::0", "AU:1::::0", "IR:0:::1"},
       {2, 3}},
      {"a repeated column stays empty",
       "AID[doi]\nAID[doi]\nAD@FAU\nAD@FAU\n",
       {"AID:0:1 [doi]::", "AD:0::0:", "FAU:0:::0", "AU:0::::0"},
       {3}},
      {"a repeated plain column: the first is the tag's",
       "AID\nAID[doi]\nAID\n",
       {"AID:1:2 [doi]::"},
       {}},
      {"forms that are no qualifier or per-author column stay plain",
       "AID[]\nAID[doi\nA1[x]\nAIDXY[x]\n[x]\n@FAU\nAD@\nAD@FA1\nAD@FAU@X\nAID(x]\n",
       {},
       {}},
  };
  for (const RouteCase& c : cases) {
    const IdTable table = readCfg("PMID\n" + c.fields);
    std::vector<std::string> got;
    for (const TagRoute& r : table.routes) got.push_back(describe(r));
    // The vectors are compared whole, so the order of the routes counts too.
    EXPECT_EQ(got, c.routes) << c.what;
    EXPECT_EQ(table.authorFields, c.authorFields) << c.what;
    // Each routed tag adds one to the lookups, on top of the fields, even when the tag is itself a
    // plain field.
    EXPECT_EQ(table.lookupCount, table.idCount + static_cast<int>(c.routes.size())) << c.what;
  }
}

struct ModeCase {
  const char* what;
  std::string bytes;
  bool pubmed;
};

TEST(ReadCfgFile, FourLetterIdMakesPubmedTable) {
  // What decides is the first word of a line: exactly four letters of either case, with no digit
  // or quote among them. "AU PMID" therefore leaves the table as it is. For a qualifier column the
  // tag before the bracket is judged, so PHST[pubmed] counts, and in AD@AUID the tag after the @
  // is enough.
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
      {"qualifier column of a four-letter tag", "UI\nPHST[pubmed]\n", true},
      {"qualifier column of a shorter tag", "UI\nAID[doi]\n", false},
      {"per-author column of four-letter tags", "UI\nAD@AUID\n", true},
      {"per-author column of shorter tags", "UI\nAD@FAU\n", false},
  };
  for (const ModeCase& c : cases) {
    EXPECT_EQ(readCfg(c.bytes).pubmed, c.pubmed) << c.what;
  }
}

TEST(IdTable, BuiltinTableIsNoPubmedTable) {
  // With a PubMed table read first, a flag carried over from it into the built-in table would show
  // in the checks below.
  ASSERT_TRUE(readCfg("PMID\nSTAT\n").pubmed);
  const IdTable table = builtinIds(false);
  EXPECT_FALSE(table.pubmed);
  EXPECT_TRUE(table.routes.empty());
  for (int i = 1; i <= table.idCount; ++i) {
    EXPECT_EQ(columnName(table, i), table.ids[static_cast<std::size_t>(i)]);
  }
}

// The built-in PubMed table is the table that examples/pubmed.cfg holds: the same
// record start, IDs, separators and names, read through the configuration reader.
TEST(IdTable, BuiltinPubmedTableIsTheBundledExample) {
  // Opened as binary so that the reader gets the line ends just as the file holds them.
  std::ifstream f(std::string(KIROLANE_EXAMPLES) + "/pubmed.cfg", std::ios::binary);
  // Without this stop, a file that cannot be opened would be read as empty and show up as a string
  // of misleading differences.
  ASSERT_TRUE(f) << "examples/pubmed.cfg";
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const IdTable fromFile = readCfg(bytes);
  const IdTable table = builtinIds(true);
  EXPECT_TRUE(table.pubmed);
  EXPECT_EQ(table.refId, "PMID");
  EXPECT_EQ(table.refId, fromFile.refId);
  EXPECT_EQ(table.ids, fromFile.ids);
  EXPECT_EQ(table.seps, fromFile.seps);
  EXPECT_EQ(table.names, fromFile.names);
  // Names a screening or bibliometrics tool looks for, and the columns behind them.
  const std::pair<const char*, const char*> wanted[] = {
      {"pmid", "PMID"},
      {"title", "TI"},
      {"abstract", "AB"},
      {"authors", "AU"},
      {"authors_full", "FAU"},
      {"doi", "AID[doi]"},
      {"keywords", "OT"},
      {"journal", "JT"},
      {"issn_linking", "IS(Linking)"},
      {"mesh_terms", "MH"},
      {"author_affiliations", "AD@FAU"},
  };
  for (const auto& [name, id] : wanted) {
    // The loop compares IDs just where a name matches, so a missing name would pass unnoticed
    // without this flag.
    bool found = false;
    for (int i = 1; i <= table.idCount; ++i) {
      if (columnName(table, i) == name) {
        found = true;
        EXPECT_EQ(table.ids[static_cast<std::size_t>(i)], id) << name;
      }
    }
    EXPECT_TRUE(found) << name;
  }
}

TEST(ReadCfgFile, LongLineSplitsIntoFieldLines) {
  // A 103-character field line: its first 99 characters are one line, the rest the next.
  const IdTable table = readCfg("UI\nAU" + std::string(97, ' ') + "ZTI\n");
  ASSERT_EQ(table.idCount, 2);
  EXPECT_EQ(table.ids[1], "AU");
  // Of the 97 blanks, the first ends the ID and the other 96 are the separator; the piece has no
  // line feed, as the cut comes before it.
  EXPECT_EQ(table.seps[1], std::string(96, ' '));
  EXPECT_EQ(table.ids[2], "ZTI");
}

TEST(ReadCfgFile, ManyFieldsAllKept) {
  std::string cfg = "UI\n";
  for (int i = 0; i < 40; ++i) cfg += "F" + std::to_string(i) + "\n";
  const IdTable table = readCfg(cfg);
  ASSERT_EQ(table.idCount, 40);
  // F0 is field 1, so the last of the forty, F39, is at index 40.
  EXPECT_EQ(table.ids[40], "F39");
}

// The search for kirolane.cfg, in a folder of its own made the current directory,
// with KIROLANE unset unless a test sets it.
class SetupIds : public testing::Test {
 protected:
  void SetUp() override {
    // The current directory belongs to the whole process, so it is kept here for TearDown() to put
    // back.
    old_ = std::filesystem::current_path();
    // One folder per test and process: ctest runs the tests of this fixture at once.
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("kirolane_setup_ids_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process number may have left, such as a
    // kirolane.cfg that would be found first.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "env");
    std::filesystem::current_path(dir_);
    // A value inherited from the shell would lead the search to a folder outside the test.
    unsetenv("KIROLANE");
  }
  void TearDown() override {
    // The folder is left before it is deleted, so the process never stands in a directory that is
    // gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    unsetenv("KIROLANE");
  }
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before the search looks for it.
  static void put(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The record-start ID of the table found (each file below holds only one), or
  // "<none>" when no file was found.
  static std::string foundRefId() {
    const std::optional<IdTable> table = setupIds();
    return table ? table->refId : "<none>";
  }
  std::filesystem::path old_, dir_;
};

TEST_F(SetupIds, CurrentFolderThenKirolaneFolder) {
  EXPECT_EQ(foundRefId(), "<none>");
  put(dir_ / "env/kirolane.cfg", "ENV\n");
  // The file in env/ is there but out of reach until KIROLANE names its folder.
  EXPECT_EQ(foundRefId(), "<none>");
  setenv("KIROLANE", (dir_ / "env").c_str(), 1);
  EXPECT_EQ(foundRefId(), "ENV");
  // KIROLANE is still set, so this shows that the current folder comes first.
  put(dir_ / "kirolane.cfg", "HERE\n");
  EXPECT_EQ(foundRefId(), "HERE");
}

TEST_F(SetupIds, FolderNamedLikeTheFileIsNotAConfiguration) {
  // A directory of that name does not end the search, which goes on to the KIROLANE folder.
  std::filesystem::create_directory(dir_ / "kirolane.cfg");
  put(dir_ / "env/kirolane.cfg", "ENV\n");
  setenv("KIROLANE", (dir_ / "env").c_str(), 1);
  EXPECT_EQ(foundRefId(), "ENV");
}

// No file found gives no table (the run then chooses a built-in one); a file found
// gives its whole table.
TEST_F(SetupIds, NoFileGivesNoTable) {
  // A KIROLANE that names no existing folder counts as no file found, not as an error.
  setenv("KIROLANE", (dir_ / "missing").c_str(), 1);
  EXPECT_FALSE(setupIds().has_value());
  put(dir_ / "kirolane.cfg", "PM\nTI\n");
  const std::optional<IdTable> table = setupIds();
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->refId, "PM");
  // The first line is the record start and no field, so TI is the one field counted.
  EXPECT_EQ(table->idCount, 1);
}

}  // namespace
}  // namespace kirolane
