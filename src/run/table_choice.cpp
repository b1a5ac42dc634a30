#include "run/table_choice.h"

#include <string_view>

#include "platform/dos_text.h"
#include "records/split_line.h"

namespace kirolane {

namespace {

// The first characters of a line as the reader hands it out: carriage returns
// dropped, ended at a zero byte or the line feed. Six are enough to tell a tag.
constexpr std::size_t kPrefix = 6;

// True when the first tag line among the lines that begin in the first
// kChoiceWindow bytes of `head` (an input's first bytes as they come: carriage
// returns still in, a line from its first zero byte on cut off) is a PubMed
// export's record start. A line starting with a zero byte stops the search (the
// run stops at it), and so does the end of the window; a line that begins in it
// is read on past it (its prefix may end there).
bool startsLikePubmedExport(std::string_view head) {
  std::size_t pos = 0;
  while (pos < head.size() && pos < kChoiceWindow) {
    std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    char prefix[kPrefix];
    std::size_t n = 0;
    bool zero = false;
    for (std::size_t i = pos; i < end && n < kPrefix && !zero; ++i) {
      if (head[i] == '\r') continue;
      zero = head[i] == '\0';
      if (!zero) prefix[n++] = head[i];
    }
    // A line that starts with a zero byte is an odd line: the run stops there.
    if (zero && n == 0) return false;
    std::string_view id;
    if (hasNamedTag(std::string_view(prefix, n), true, &id)) {
      return id == "PMID" || id == "PMC";
    }
    pos = end + 1;
  }
  return false;
}

}  // namespace

bool isPubmedExport(DosReader& in) {
  // A line that begins at the window's last byte is read to its sixth character;
  // a carriage return may stand among them.
  constexpr std::size_t kLook = kChoiceWindow + 2 * kPrefix;
  static_assert(kLook <= DosReader::kMaxPeek);
  std::string_view head = in.peek(kLook);
  if (head.size() > kLook) head = head.substr(0, kLook);
  return startsLikePubmedExport(head);
}

}  // namespace kirolane
