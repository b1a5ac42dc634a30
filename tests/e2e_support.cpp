/*
 * Starts the program in a forked child with a chosen environment, arguments and standard streams,
 * waits for it, and reads back its status and output. The streams' files lie in a folder beside
 * the work folder and are reused by later runs of the same sandbox. The text builders give the
 * expected results, and checkCase joins both halves: it fills a sandbox, runs once and compares.
 * Console texts are built with bare line feeds and go through dos(), while row() and what is built
 * on it already end in CR LF and must not.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Declared at global scope because inside namespace e2e the name would mean another variable.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Indexed by notice code, 0 to 13, without a range check in notices(). The empty entries at 0 and
// 2 keep the later texts at their codes, so removing one would shift them.
const char* const kNoticeText[] = {
    "",
    "Error in translation.",
    "",
    "Unrecognized ID ignored.",
    "Odd input line. Input file isn't text?",
    "Too many references to handle!",
    "Nothing translated!",
    "Error reading input file.",
    "Line too long: skipped.",
    "Data after Ctrl-Z ignored.",
    "Bytes not in UTF-8 written as U+FFFD (see --encoding).",
    "Bytes not in the encoding written as U+FFFD.",
    "Bytes not in UTF-8 written as they are (see --encoding).",
    "A gzip input holds neither tagged text nor PubMed XML.",
};

// The command that the binary runs under, from KIROLANE_E2E_WRAPPER split at blanks
// (for example "valgrind --quiet --error-exitcode=99"); empty when unset.
std::vector<std::string> wrapperWords() {
  std::vector<std::string> words;
  // getenv gives null for an unset variable, and a string cannot be built from null, hence the "".
  // Quotes mean nothing to the split: a quoted word with a blank in it becomes two.
  const char* w = std::getenv("KIROLANE_E2E_WRAPPER");
  std::istringstream in(w == nullptr ? "" : w);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

std::string readFile(const fs::path& p) { return testing_support::readFile(p); }

// dir_ is made from folder_, so folder_ must stay declared before it in the class. The io folder
// is a sibling of work, which keeps the stream files out of the program's current directory.
Sandbox::Sandbox() : dir_(folder_.path("work")) {
  fs::create_directory(dir_);
  fs::create_directory(folder_.path("io"));
}

Sandbox::~Sandbox() = default;

void Sandbox::write(const std::string& name, const std::string& bytes) const {
  const fs::path p = path(name);
  fs::create_directories(p.parent_path());
  writeFile(p, bytes);
}

// A missing file gives nullopt and an empty one gives "", so a check can tell "must not exist"
// from "must be empty".
std::optional<std::string> Sandbox::read(const std::string& name) const {
  const fs::path p = path(name);
  if (!fs::is_regular_file(p)) return std::nullopt;
  return readFile(p);
}

RunResult Sandbox::run(const Options& opt) const {
  const fs::path io = dir_.parent_path() / "io";
  const fs::path inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  writeFile(inPath, opt.input);
  std::error_code ec;
  fs::remove(errPath, ec);  // not made again with errToOut

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // The removal comes first and the caller's changes after it, so a caller can set KIROLANE again;
  // of two changes to one name the last holds.
  std::vector<EnvVar> changes = {{"KIROLANE", std::nullopt}};
  changes.insert(changes.end(), opt.env.begin(), opt.env.end());
  for (const EnvVar& v : changes) {
    // The "=" belongs to the prefix: removing KIROLANE must not also remove KIROLANE_E2E_WRAPPER.
    const std::string prefix = v.name + "=";
    std::erase_if(env,
                  [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    if (v.value) env.push_back(prefix + *v.value);
  }
  // Pointers into env's strings, taken once env is complete, since adding to it later could move
  // them.
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> args = wrapperWords();
  const bool wrapped = !args.empty();
  args.emplace_back(KIROLANE_BINARY);
  args.insert(args.end(), opt.args.begin(), opt.args.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  int terminal = -1;  // the pseudo-terminal's other side, where the input is typed
  int terminalIn = -1;
  if (opt.stdinTerminal && openpty(&terminal, &terminalIn, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  int heldIn[2] = {-1, -1};  // with a signal: standard input's pipe
  if (opt.signal != 0 && pipe(heldIn) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Each set-up failure has its own status from 200 to 205, which the parent reports like one of
    // the program's. _exit is used so that the child does not flush stdio buffers or run exit
    // handlers copied from the test process.
    if (chdir(dir_.c_str()) != 0) _exit(200);
    // The limit and the default signal action both survive exec. They also cover the files that
    // take standard output and standard error.
    if (opt.fileSizeLimit > 0) {
      const rlimit limit = {static_cast<rlim_t>(opt.fileSizeLimit),
                            static_cast<rlim_t>(opt.fileSizeLimit)};
      // The signal a write past the limit raises keeps its default action, which
      // ends the process, as after `ulimit -f` in a shell: the program must see to it.
      if (std::signal(SIGXFSZ, SIG_DFL) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(205);
      }
    }
    // The signal is tested first, so its pipe wins over closedStdin and stdinTerminal.
    if (opt.signal != 0) {
      // A write end left open here would pass to the program, which could then never see end of
      // file on its own standard input.
      close(heldIn[1]);
      if (dup2(heldIn[0], STDIN_FILENO) < 0) _exit(201);
      close(heldIn[0]);
    } else if (opt.closedStdin) {
      close(STDIN_FILENO);
    } else if (opt.stdinTerminal) {
      close(terminal);
      if (dup2(terminalIn, STDIN_FILENO) < 0) _exit(201);
      close(terminalIn);
    } else {
      const int in = open(inPath.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(201);
      close(in);
    }
    // Opened even when a closed pipe replaces it below: that empties the file, so an earlier run's
    // output is not read as this one's.
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (opt.stdoutClosedPipe) {
      int ends[2];
      if (pipe(ends) != 0) _exit(204);
      close(ends[0]);  // the reader is gone before the program starts
      close(out);
      out = ends[1];
    }
    // With errToOut standard error shares standard output's open file, as after 2>&1.
    const int err = opt.errToOut ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
      _exit(202);
    }
    if (wrapped) {
      execvpe(argv[0], argv.data(), envp.data());  // the wrapper is looked up in PATH
    } else {
      execve(argv[0], argv.data(), envp.data());
    }
    _exit(203);
  }
  if (opt.stdinTerminal) {
    close(terminalIn);
    if (!opt.input.empty() && ::write(terminal, opt.input.data(), opt.input.size()) !=
                                  static_cast<ssize_t>(opt.input.size())) {
      throw std::runtime_error("cannot type on the terminal");
    }
  }
  int wstatus = 0;
  if (opt.signal != 0) {
    close(heldIn[0]);
    if (!opt.input.empty() && ::write(heldIn[1], opt.input.data(), opt.input.size()) !=
                                  static_cast<ssize_t>(opt.input.size())) {
      throw std::runtime_error("cannot write standard input");
    }
    // Waits for the file, at most 20 s, then for the delay, while the run lasts.
    bool ended = false;
    // An empty signalWhen names the work folder itself, which exists, so this wait ends at once.
    // If the file never appears, the signal is still sent after the 20 s.
    for (int ms = 0; !ended && ms < 20000 && !fs::exists(dir_ / opt.signalWhen); ++ms) {
      ended = waitpid(pid, &wstatus, WNOHANG) == pid;
      if (!ended) usleep(1000);
    }
    for (int ms = 0; !ended && ms < opt.signalDelayMs; ++ms) {
      ended = waitpid(pid, &wstatus, WNOHANG) == pid;
      if (!ended) usleep(1000);
    }
    // Once a loop above has collected the child, its number may go to another process, so it must
    // be neither signalled nor waited for again.
    if (!ended) {
      kill(pid, opt.signal);
      while (waitpid(pid, &wstatus, 0) < 0) {
      }
    }
    close(heldIn[1]);
  } else {
    // waitpid also returns -1 when a signal handler interrupts it, so it is called again.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
  }
  // Closing this side earlier would hang up the terminal while the program may still be reading
  // from it.
  if (opt.stdinTerminal) close(terminal);
  RunResult r;
  // A run ended by SIGTERM (15) gives 128 + 15 = 143.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

// A carriage return is added before every line feed, even after an existing one: "a\r\n" would
// become "a\r\r\n".
std::string dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string summary(int refs) {
  return std::string("\n\nkirolane ") + KIROLANE_VERSION +
         " -- MEDLINE tagged text to comma-delimited fields\nReferences translated: " +
         std::to_string(refs) + "\n";
}

std::string notices(const std::vector<int>& codes) { return notices(codes, ""); }

std::string notices(const std::vector<int>& codes, const std::string& unknownIds) {
  std::string s = "\nThe following notices were generated during" + std::string(23, ' ') +
                  "\nprogram execution:";
  for (int c : codes) {
    // Codes below 10 are padded to two columns. With unknownIds "XX, AU", code 3 reads
    // "Unrecognized ID ignored: XX, AU."; the other codes ignore unknownIds.
    std::string text = kNoticeText[c];
    if (c == 3 && !unknownIds.empty()) text = "Unrecognized ID ignored: " + unknownIds + ".";
    s += "\n  notice code: " + std::string(c < 10 ? " " : "") + std::to_string(c) + " -- " + text;
  }
  return s;
}

// Shows every fifth number: 12 references give "\nWorking ... 5 10", and fewer than 5 give "".
std::string progress(int refs) {
  std::string s;
  for (int n = 5; n <= refs; n += 5) s += (n == 5 ? "\nWorking ... " : " ") + std::to_string(n);
  return s;
}

// The header's extern declaration makes this constant visible to other files; a const at namespace
// scope is otherwise local to its own.
const char* const kHints =
    "\n This sort of error is typically caused by an error in"
    "\n the input file.  Look for line noise altering the file."
    "\n Be sure it's from MEDLINE.  AIDSLINE files require the"
    "\n use of a configuration file (see manual).";

std::string plainReport(const std::string& what, const std::string& file,
                        const std::string& reason) {
  std::string s = "kirolane: " + what;
  if (!file.empty()) s += " '" + file + "'";
  if (!reason.empty()) s += ": " + reason;
  return s + "\n";
}

std::string fatalReport(const std::string& where, const std::string& what) {
  return "\nFatal Error.\n " + where + ": " + what + "\n";
}

// Values go in as they are, without escaping, so a caller gives them as the output should show
// them.
std::string row(const std::vector<std::string>& values) {
  std::string s;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) s += ',';
    s += '"' + values[i] + '"';
  }
  return s + "\r\n";
}

std::string row11(const std::vector<std::pair<int, std::string>>& set) {
  std::vector<std::string> values(11);
  // Field indexes count from 1 and unnamed fields stay empty: {1, "7"}, {3, "t"} gives "7","","t"
  // and eight more "". An index outside 1 to 11 makes at() throw.
  for (const auto& [index, value] : set) values.at(static_cast<std::size_t>(index - 1)) = value;
  return row(values);
}

// The next UI line follows `extra` directly, so a non-empty `extra` must end in its own line feed.
std::string refs(int n, const std::string& extra) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "UI  - " + std::to_string(i) + "\nTI  - t\n" + extra;
  return s;
}

std::string refsOut(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += row11({{1, std::to_string(i)}, {3, "t"}});
  return s;
}

void checkCase(const Case& c) {
  Sandbox box;
  for (const auto& [name, bytes] : c.files) box.write(name, bytes);
  // The size limit and signal options are not part of a Case and keep their defaults; a test that
  // needs them calls Sandbox::run itself.
  Options opt;
  opt.args = c.args;
  opt.input = c.stdinText;
  opt.closedStdin = c.closedStdin;
  opt.stdinTerminal = c.stdinTerminal;
  opt.stdoutClosedPipe = c.stdoutClosedPipe;
  opt.errToOut = c.errToOut;
  opt.env = c.env;
  const RunResult r = box.run(opt);
  EXPECT_EQ(r.status, c.status);
  // Output data already has its CR LF and is compared as it is; only console text is converted.
  if (c.stdoutBytes) {
    EXPECT_EQ(r.out, *c.stdoutBytes);
  } else {
    EXPECT_EQ(r.out, dos(c.out));
  }
  EXPECT_EQ(r.err, dos(c.err));
  if (!c.outName.empty()) {
    // Compares optionals: with outBytes unset, even an empty file left by the run is a mismatch.
    EXPECT_EQ(box.read(c.outName), c.outBytes) << c.outName;
  }
  for (const FileCheck& f : c.moreFiles) EXPECT_EQ(box.read(f.name), f.bytes) << f.name;
}

}  // namespace e2e
