// Fuzz target: the configuration reader alone. Any bytes are read as kirolane.cfg
// (tableFromConfig); the table must be one the file format can give, and its IDs
// must be the first words of the file's lines as cut into reads of at most 99
// characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_checks.h"
#include "run/translator.h"

namespace {

using kirolane::fuzz::check;

// The first word of each line, as the file format describes it: the reads are cut
// after a line feed or after 99 characters, carriage returns are dropped, a Ctrl-Z
// ends the data and a zero byte ends a line's string. A line that holds only
// blanks, tabs and its line feed has no word.
struct Word {
  bool hasWord;
  std::string word;
};

std::vector<Word> firstWords(std::string_view bytes) {
  std::string cooked;
  for (const char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') cooked += c;
  }
  std::vector<Word> lines;
  std::size_t pos = 0;
  while (pos < cooked.size()) {
    std::size_t len = 0;
    while (pos + len < cooked.size() && len < 99) {
      if (cooked[pos + len++] == '\n') break;
    }
    std::string_view line(cooked.data() + pos, len);
    pos += len;
    line = line.substr(0, line.find('\0'));
    const std::size_t start = line.find_first_not_of("\t\n ");
    if (start == std::string_view::npos) {
      lines.push_back({false, {}});
    } else {
      const std::size_t stop = line.find_first_of("\t\n ", start);
      lines.push_back(
          {true, std::string(line.substr(start, stop == line.npos ? line.npos : stop - start))});
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kirolane::IdTable t;
  try {
    t = kirolane::tableFromConfig(bytes);
  } catch (const kirolane::FatalError& e) {
    // Only running out of memory can stop the reader.
    kirolane::fuzz::fail("tableFromConfig raised a fatal error", e.what ? e.what : "");
  }
  kirolane::fuzz::checkTable(t);

  const std::vector<Word> lines = firstWords(bytes);
  if (lines.empty()) {
    check(t.ids.empty(), "a file without lines gave table entries");
    return 0;
  }
  check(t.refId == lines[0].word, "refId is not the first word of line 1", t.refId);
  std::vector<std::string> ids;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].hasWord) ids.push_back(lines[i].word);
  }
  check(ids.size() == static_cast<std::size_t>(t.idCount),
        "idCount is not the number of lines with a word after line 1");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    check(t.ids[i + 1] == ids[i], "an ID is not the first word of its line", t.ids[i + 1]);
  }
  return 0;
}
