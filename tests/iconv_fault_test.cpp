// --encoding when the system cannot give a converter: iconv_open failing for lack
// of memory, or for want of the set, must end the run before any output is made,
// never write every byte above 0x7F as U+FFFD with status 0.
//
// This binary replaces iconv_open(), so it holds no other test: while armed, it
// fails with the errno given; else it is the C library's.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/translator.h"
#include "console_run.h"
#include "temp_folder.h"

namespace {

struct IconvOpenFault {
  int failWith = 0;  // 0: iconv_open is the C library's
  int calls = 0;
};
IconvOpenFault iconvFault;

}  // namespace

extern "C" iconv_t iconv_open(const char* to, const char* from) {
  using Open = iconv_t (*)(const char*, const char*);
  static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "iconv_open"));
  ++iconvFault.calls;
  if (iconvFault.failWith != 0) {
    errno = iconvFault.failWith;
    return reinterpret_cast<iconv_t>(-1);
  }
  return next(to, from);
}

namespace kirolane {
namespace {

namespace fs = std::filesystem;

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

using Seen = testing_support::ConsoleRun;

Seen run(const std::vector<std::string>& args, int failWith) {
  iconvFault = {failWith, 0};
  const Seen seen = testing_support::runMainCaptured(args);
  const int calls = iconvFault.calls;
  iconvFault = {};
  EXPECT_GT(calls, 0) << "iconv_open was not called";
  return seen;
}

const std::string kLatin1 = "UI  - 1\nTI  - G\xFCnther\n";

TEST(ConverterNotSetUp, WithoutTheFaultTheRunConverts) {
  const TempFolder folder(TempFolder::Enter::kYes);
  writeFile("in.med", kLatin1);
  const Seen s = run({"-q", "--encoding=latin1", "in.med", "out.csv"}, 0);
  EXPECT_EQ(s.status, 0) << s.err;
  const std::string csv = readFile("out.csv");
  EXPECT_TRUE(csv.starts_with("\"1\",\"\",\"Günther\",")) << csv;
}

struct FaultCase {
  const char* name;
  int failWith;
  int status;
  std::string err;
};

const FaultCase kFaults[] = {
    {"OutOfMemoryIsStatus120", ENOMEM, 120, "kirolane: out of memory\r\n"},
    {"NoSuchConverterIsStatus10", EINVAL, 10,
     "kirolane: no converter from the character set of --encoding for 'in.med': "
     "Invalid argument\r\n"},
};

TEST(ConverterNotSetUp, EndsTheRunBeforeAnyOutputIsMade) {
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    const TempFolder folder(TempFolder::Enter::kYes);
    writeFile("in.med", kLatin1);
    for (const char* format : {"--format=csv", "--format=jsonl"}) {
      const Seen s = run({"-q", "--encoding=cp437", format, "in.med", "out.csv"}, c.failWith);
      EXPECT_EQ(s.status, c.status) << format;
      EXPECT_EQ(s.err, c.err) << format;
      EXPECT_EQ(s.out, "") << format;
      EXPECT_FALSE(fs::exists("out.csv")) << format;
    }
  }
}

// A caller of translate() who asks for a character set gets the fatal error.
TEST(ConverterNotSetUp, TranslateReportsTheFatalError) {
  const IdTable table = *builtinTable("medline");
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(c.name);
    DosReader in(kLatin1);
    std::string csv;
    DosWriter out(&csv);
    TranslateOptions options;
    options.settings.encoding = Encoding::kLatin1;
    iconvFault = {c.failWith, 0};
    const Translated r = translateReader(table, in, out, options);
    iconvFault = {};
    EXPECT_EQ(r.status, c.status);
    ASSERT_TRUE(r.fatal.has_value());
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(csv, "");
  }
}

}  // namespace
}  // namespace kirolane
