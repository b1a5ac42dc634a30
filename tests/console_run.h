// A whole run of the program in this process: runMain with the arguments a
// command line gives it, the console captured (no input; what it writes to
// standard output and standard error, as DOS text), then given back to the
// process's own streams. For the tests that plant a fault in the process around
// a run (a failing write, a failing converter).
#ifndef KIROLANE_TESTS_CONSOLE_RUN_H_
#define KIROLANE_TESTS_CONSOLE_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "run/translator.h"

namespace testing_support {

struct ConsoleRun {
  int status = -1;
  std::string out, err;
};

// `kirolane args...`.
inline ConsoleRun runMainCaptured(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kirolane"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  ConsoleRun seen;
  {
    kirolane::DosReader in{std::string_view()};
    kirolane::DosWriter out(&seen.out, true);
    kirolane::DosWriter err(&seen.err, true);
    kirolane::useConsole(&in, &out, &err);
    seen.status = kirolane::runMain(static_cast<int>(argv.size() - 1), argv.data());
    kirolane::useConsole(nullptr, nullptr, nullptr);
  }
  return seen;
}

}  // namespace testing_support

#endif  // KIROLANE_TESTS_CONSOLE_RUN_H_
