#include "run/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "base/reports.h"
#include "platform/console.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/split_line.h"

namespace kirolane {

namespace {

// Writes "prompt: " and reads one whole line as the name. Returns 0; ends the run
// quietly with status 1 when nothing can be read or the name is empty.
int askFileNm(const char* prompt, std::string& name) {
  DosWriter& out = conOut();
  out.put(prompt);
  out.put(": ");
  // A name of any length is the whole typed line; it is read in pieces.
  std::string line;
  std::string_view piece;
  bool gotAny = false;
  while (conIn().readLine(DosReader::kMaxLimit, &piece)) {
    gotAny = true;
    line.append(piece);
    if (piece.back() == '\n') break;
  }
  if (!gotAny || conIn().error()) quietExit(kExitNoName);
  std::string_view typed = asCString(line);
  if (!typed.empty() && typed.back() == '\n') typed.remove_suffix(1);
  if (typed.empty()) quietExit(kExitNoName);
  name.assign(typed);
  return 0;
}

// True when standard input, not a terminal, begins as a download does
// (beginsAsDownload): it holds the data, not the answers to the prompts. Nothing
// of it is consumed.
bool standardInputHoldsData() {
  if (consoleInIsTerminal()) return false;
  return beginsAsDownload(conIn().peek(DosReader::kMaxPeek));
}

}  // namespace

bool beginsAsDownload(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  // Line by line as the reader hands the lines out: carriage returns dropped, a
  // line ended at its first zero byte. The first six characters tell a tag.
  constexpr std::size_t kPrefix = 6;
  std::size_t pos = 0;
  while (pos < head.size()) {
    const std::size_t lf = head.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? head.size() : lf;
    char prefix[kPrefix];
    std::size_t n = 0;
    bool blank = true;
    for (std::size_t i = pos; i < end && head[i] != '\0'; ++i) {
      const char c = head[i];
      if (c == '\r') continue;
      if (n < kPrefix) prefix[n++] = c;
      blank = blank && (c == ' ' || c == '\t');
      if (!blank && n == kPrefix) break;
    }
    // A line of blanks (or none) is passed over, once it has ended.
    if (!blank || (head[pos] == '\0' && pos < end)) {
      std::string_view id;
      return hasNamedTag(std::string_view(prefix, n), true, &id);
    }
    if (lf == std::string_view::npos) return false;
    pos = lf + 1;
  }
  return false;
}

void keepConsoleOffClassicData(std::span<const char* const> names) {
  const bool unseen = consoleInIsTerminal() && !consoleOutIsTerminal();
  bool toStdout = false;
  switch (names.size()) {
    case 0:
      try {
        toStdout = unseen || standardInputHoldsData();
      } catch (...) {
        consoleOutToErr(true);  // the data may well be there
        throw;
      }
      break;
    case 1:
      toStdout = std::string_view(names[0]) == "-" || unseen;
      break;
    case 2: {
      struct stat outSt {};
      struct stat st {};
      toStdout = std::string_view(names[1]) == "-" ||
                 (::fstat(STDOUT_FILENO, &outSt) == 0 && ::stat(names[1], &st) == 0 &&
                  st.st_dev == outSt.st_dev && st.st_ino == outSt.st_ino);
      break;
    }
    default:
      break;
  }
  if (toStdout) consoleOutToErr(true);
}

int getFileNm(const std::vector<std::string>& names, std::string& inName, std::string& outName) {
  // Data on standard input with no name given (`kirolane < export.txt`): they are
  // translated to standard output, the names are not asked for.
  if (names.empty() && standardInputHoldsData()) {
    inName = "-";
    outName = "-";
    return 0;
  }
  // Asked for on a terminal while standard output goes elsewhere (`kirolane
  // export.txt > out.csv`), a prompt would land in the output, unseen: the output
  // is standard output, and the console (an input name still asked for) is on
  // standard error.
  const bool unseen = names.size() < 2 && consoleInIsTerminal() && !consoleOutIsTerminal();
  if (unseen) consoleOutToErr(true);
  // An input "-" is standard input: with no output name, the output is standard
  // output, since a prompt would read the input.
  switch (names.size()) {
    case 0:
    case 1:
      // The second prompt starts a line of its own unless it follows the first.
      if (names.empty()) {
        askFileNm("\nName of file to be translated", inName);
      } else {
        inName = names[0];
      }
      if (inName == "-" || unseen) {
        outName = "-";
      } else {
        askFileNm(names.empty() ? "Save results as" : "\nSave results as", outName);
      }
      break;
    case 2:
      inName = names[0];
      outName = names[1];
      break;
    default:
      // "getFileNm" / "Error in User Input" is the program's established report.
      fatalError(kUserInput);
  }
  return 0;
}

}  // namespace kirolane
