#include "run/program.h"

#include <cstring>
#include <string>

#include "base/fatal.h"
#include "config/id_table.h"
#include "platform/dos_text.h"
#include "run/file_names.h"
#include "run/translate.h"

namespace kirolane {

namespace {

constexpr const char* kUsage =
    "Usage: kirolane [input [output]]\n"
    "\n"
    "Translates a MEDLINE tagged-text download into one line per reference: the\n"
    "value of each selected field in double quotes, the fields separated by commas.\n"
    "A file name that is not given is asked for.\n"
    "\n"
    "The ID table (fields, column order, record-start ID, separators) is read from\n"
    "kirolane.cfg in the current directory, else from kirolane.cfg in the folder\n"
    "named by the environment variable KIROLANE; without either the built-in\n"
    "eleven-field table is used (UI AU TI RF CM AD AB MH PT LA SO).\n"
    "\n"
    "Exit status:\n"
    "    0  translation completed (notices, if any, are listed)\n"
    "    1  a prompted file name was empty or could not be read\n"
    "   10  the input cannot be opened, the output cannot be created,\n"
    "       or both name the same file\n"
    "   20  a tag line's text is too long\n"
    "   30  a field grew too large\n"
    "   50  internal error: string/array disparity\n"
    "   60  internal error: ref array not set up\n"
    "   80  writing the output failed\n"
    "  120  out of memory\n"
    "  130  wrong number of arguments, or an internal dispatch error\n";

}  // namespace

int runProgram(int argc, const char* const* argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    conOut().put(kUsage);
    return kExitDone;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    conOut().put("kirolane " KIROLANE_VERSION "\n");
    return kExitDone;
  }
  setupIds();
  std::string inName, outName;
  getFileNm(argc, argv, inName, outName);
  translateFile(inName, outName);
  return kExitDone;
}

}  // namespace kirolane
