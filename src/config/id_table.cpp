#include "config/id_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "base/fatal.h"
#include "base/program_limits.h"
#include "platform/dos_text.h"

namespace kirolane {

IdTable idTable;

namespace {

struct BuiltinField {
  const char* id;
  const char* sep;
};

// The eleven MEDLINE fields taken when there is no configuration file.
constexpr BuiltinField kBuiltin[] = {
    {"**", " "}, {"UI", " "}, {"AU", ", "}, {"TI", " "},  {"RF", " "}, {"CM", " "},
    {"AD", " "}, {"AB", " "}, {"MH", "; "}, {"PT", "; "}, {"LA", " "}, {"SO", " "},
};

constexpr std::string_view kWordEnds = "\t\n ";

bool isFourLetterId(std::string_view id) {
  if (id.size() != 4) return false;
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Opens `path` for reading as a configuration file; a folder is not one.
std::unique_ptr<DosReader> openReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DosReader>(fd);
}

// One configuration line cut into its first word and the piece after it.
struct CfgLine {
  bool hasWord = false;
  bool hasPiece = false;
  std::string_view word;
  std::string_view piece;
};

// The word ends at the first tab, line feed or blank, which is consumed; the piece
// skips the double quotes at its start and runs to the next double quote or to the
// end of the line, line feed included.
CfgLine splitCfgLine(std::string_view line) {
  CfgLine out;
  const std::size_t start = line.find_first_not_of(kWordEnds);
  if (start == std::string_view::npos) return out;
  out.hasWord = true;
  const std::size_t stop = line.find_first_of(kWordEnds, start);
  if (stop == std::string_view::npos) {
    out.word = line.substr(start);
    return out;  // the word ran to the end of the line: no piece
  }
  out.word = line.substr(start, stop - start);
  std::string_view rest = line.substr(stop + 1);
  const std::size_t open = rest.find_first_not_of('"');
  if (open == std::string_view::npos) return out;
  rest = rest.substr(open);
  out.hasPiece = true;
  out.piece = rest.substr(0, rest.find('"'));
  return out;
}

void readCfgLines(DosReader& in) {
  idTable = IdTable{};
  std::string_view raw;
  int i = 0;
  while (in.readLine(kCfgReadMax, &raw)) {
    const CfgLine line = splitCfgLine(asCString(raw));
    if (i == 0) {
      // The first line, whatever it holds, names the record-start ID.
      idTable.refId.assign(line.word);
      idTable.ids.assign(1, "**");
      idTable.seps.assign(1, " ");
      i = 1;
      continue;
    }
    if (!line.hasWord) continue;  // blank lines use up no field index
    idTable.ids.emplace_back(line.word);
    idTable.seps.emplace_back(line.hasPiece ? line.piece : std::string_view(" "));
    idTable.idCount = i;
    ++i;
  }
  idTable.pubmed = isFourLetterId(idTable.refId);
  for (int k = 1; k <= idTable.idCount; ++k) {
    if (isFourLetterId(idTable.ids[static_cast<std::size_t>(k)])) idTable.pubmed = true;
  }
  idTable.keyIndex.build(idTable.ids);
}

}  // namespace

// ---- IdKeyIndex ----

bool IdKeyIndex::keyOf(std::string_view id, std::uint32_t* key) {
  if (id.empty() || id.size() > 4 || id.find('\0') != std::string_view::npos) return false;
  // The bytes as lookupId loads them: the four bytes of a zero-padded ID in memory
  // order.
  char bytes[4] = {};
  std::memcpy(bytes, id.data(), id.size());
  std::memcpy(key, bytes, sizeof bytes);
  return true;
}

void IdKeyIndex::build(const std::vector<std::string>& ids) {
  std::size_t size = 16;
  while (size < 2 * ids.size()) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  shift_ = 32;
  for (std::size_t s = size; s > 1; s /= 2) --shift_;
  for (std::size_t i = 1; i < ids.size(); ++i) {
    std::uint32_t key = 0;
    if (!keyOf(ids[i], &key)) continue;
    std::size_t s = slotOf(key);
    while (slots_[s].key != 0 && slots_[s].key != key) s = (s + 1) & mask_;
    // A repeated ID keeps the index of its first entry.
    if (slots_[s].key == 0) slots_[s] = Slot{key, static_cast<int>(i)};
  }
}

// ---- the table ----

void useBuiltinIds() {
  idTable = IdTable{};
  idTable.refId = "UI";
  for (const BuiltinField& f : kBuiltin) {
    idTable.ids.emplace_back(f.id);
    idTable.seps.emplace_back(f.sep);
  }
  idTable.idCount = static_cast<int>(std::size(kBuiltin)) - 1;
  idTable.keyIndex.build(idTable.ids);
}

std::unique_ptr<DosReader> openCfgFile(const char* stem, const char* fileName) {
  if (auto here = openReadable(fileName)) return here;
  std::string var(stem);
  for (char& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* dir = std::getenv(var.c_str());
  if (dir == nullptr) return nullptr;
  return openReadable(std::string(dir) + '/' + fileName);
}

int readCfgFile(DosReader& in) {
  try {
    readCfgLines(in);
  } catch (const std::bad_alloc&) {
    fatalError("readCfgFile", "Memory Allocation Error", kExitNoMemory);
  }
  return 0;
}

void setupIds() {
  if (auto cfg = openCfgFile("kirolane", "kirolane.cfg")) {
    readCfgFile(*cfg);
  } else {
    useBuiltinIds();
  }
}

}  // namespace kirolane
