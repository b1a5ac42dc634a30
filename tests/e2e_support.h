// Runs the built kirolane binary in a fresh temporary folder and collects what it
// did: exit status, standard output, standard error and the files it left. With
// KIROLANE_E2E_WRAPPER set, the binary runs under that command (e.g. valgrind).
#ifndef KIROLANE_TESTS_E2E_SUPPORT_H_
#define KIROLANE_TESTS_E2E_SUPPORT_H_

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

namespace e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output bytes
  std::string err;  // standard error bytes
};

// One environment variable for a run: set to `value`, or removed when it has none.
struct EnvVar {
  std::string name{};
  std::optional<std::string> value{};  // nullopt: the variable is unset
};

struct Options {
  std::vector<std::string> args{};
  std::string input{};       // standard input bytes
  bool closedStdin = false;  // run with standard input closed
  // Standard input a terminal (a pseudo-terminal) on which `input` is typed.
  bool stdinTerminal = false;
  bool stdoutClosedPipe = false;  // standard output a pipe whose reader has gone
  bool errToOut = false;  // standard error into standard output's file (2>&1): out holds both
  // > 0: no file the run writes may grow past this many bytes (RLIMIT_FSIZE, as
  // `ulimit -f` sets it, SIGXFSZ with its default action): a write past it must
  // fail as on a full disk.
  long fileSizeLimit = 0;
  // A signal sent to the run (0: none) once the file `signalWhen` (a name in the
  // work folder) exists and `signalDelayMs` more have passed, or at once when it
  // ends first. With it standard input is a pipe that is given `input` and stays
  // open until the run ends: a run that reads standard input waits there.
  int signal = 0;
  std::string signalWhen{};
  int signalDelayMs = 0;
  // Changes to this process's environment, in order. KIROLANE is always removed
  // first, so a run sees it only when it is set here.
  std::vector<EnvVar> env{};
};

// A temporary folder (testing_support::TempFolder) that lives as long as the
// object, with the program's work folder and a folder for standard input and
// output in it.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> read(const std::string& name) const;
  // Runs the program with this folder as its current directory.
  RunResult run(const Options& opt) const;
  RunResult run(std::vector<std::string> args, std::string input = "") const {
    Options opt;
    opt.args = std::move(args);
    opt.input = std::move(input);
    return run(opt);
  }

 private:
  testing_support::TempFolder folder_;
  std::filesystem::path dir_;
};

// Turns every line feed into carriage return + line feed, as the program writes.
std::string dos(const std::string& text);

// Builders of the program's console texts (line feeds, before dos()).
std::string summary(int refs);
std::string notices(const std::vector<int>& codes);
// The same as the option form writes it: notice 3's line names the IDs behind it
// ("XX, AU", or the first five "and N more").
std::string notices(const std::vector<int>& codes, const std::string& unknownIds);
std::string progress(int refs);
extern const char* const kHints;
std::string fatalReport(const std::string& where, const std::string& what);
// The option form's report of a fatal error: "kirolane: what 'file': reason" (no
// file or reason when empty) and a line end; after an error about the input's
// content the hint lines follow on standard output, ended by a line end
// (kHints + "\n").
std::string plainReport(const std::string& what, const std::string& file = "",
                        const std::string& reason = "");

// One output line: the values in double quotes, separated by commas, CR LF.
std::string row(const std::vector<std::string>& values);
// A row of the built-in eleven-field table; `set` gives (field index, value) pairs.
std::string row11(const std::vector<std::pair<int, std::string>>& set);

// A download of `n` references numbered from 1, each a UI line and "TI  - t", and
// `extra` after each; refsOut(n) is the built-in table's output of it without
// `extra`.
std::string refs(int n, const std::string& extra = "");
std::string refsOut(int n);

std::string readFile(const std::filesystem::path& p);

// A file checked after the run: its expected bytes, or nullopt when it must not exist.
struct FileCheck {
  std::string name{};
  std::optional<std::string> bytes{};
};

// One row of an end-to-end table: a run and every byte it must produce. Rows use
// designated initialisers and name only what differs from these defaults; what a
// row leaves out is still checked: empty standard output and standard error,
// status 0. Every member has an initialiser, so that g++ takes a row that leaves
// some out without a missing-initialiser warning.
struct Case {
  const char* name = "";  // what the case guards
  std::vector<std::string> args{};
  std::string stdinText{};
  bool closedStdin = false;       // run with standard input closed instead
  bool stdinTerminal = false;     // standard input a terminal, stdinText typed on it
  bool stdoutClosedPipe = false;  // standard output a pipe whose reader has gone
  bool errToOut = false;          // standard error to standard output's file: `out` holds both
  std::vector<std::pair<std::string, std::string>> files{};  // written before the run
  std::vector<EnvVar> env{};                                 // as in Options
  std::string outName{};                  // the output file whose bytes are checked ("" for none)
  std::optional<std::string> outBytes{};  // its expected bytes; nullopt: it must not exist
  std::vector<FileCheck> moreFiles{};     // further files checked the same way
  std::string out{};                      // standard output, before dos()
  std::optional<std::string> stdoutBytes{};  // when set: standard output's exact bytes
                                             // (the output data), instead of `out`
  std::string err{};                         // standard error, before dos()
  int status = 0;
};

// Runs `c` in a fresh sandbox and checks status, console and output bytes.
void checkCase(const Case& c);

inline std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

}  // namespace e2e

#endif  // KIROLANE_TESTS_E2E_SUPPORT_H_
