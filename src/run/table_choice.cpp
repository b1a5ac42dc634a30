#include "run/table_choice.h"

#include <string_view>

#include "platform/line_reader.h"
#include "records/split_line.h"

namespace kirolane {

namespace {

// The first characters of a line as the reader hands it out: carriage returns
// dropped, ended at a zero byte or the line feed. Six are enough to tell a tag.
constexpr std::size_t kPrefix = 6;

// A tag that only PubMed's format has: four capital letters (PMID aside, which
// downloads of 1999 carry at a reference's end), or FAU or OWN.
bool isPubmedOwnTag(std::string_view id) {
  if (id == "FAU" || id == "OWN") return true;
  if (id.size() != 4 || id == "PMID") return false;
  for (const char c : id) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

bool isBlankByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

// What to do with an export saved in another of PubMed's formats.
constexpr const char* kSaveAsPubmed =
    "save the search from PubMed with Format: PubMed (or Send to: Citation manager)";

// What an input without a tag line looks like, from its first bytes `head`:
// fills s->looksLike and s->advice.
void describe(std::string_view head, InputStart* s) {
  s->advice = kSaveAsPubmed;
  if (head.starts_with("\x1f\x8b")) {
    s->looksLike = "gzip-compressed data";
    s->advice = "decompress it first (zcat FILE | kirolane -)";
    return;
  }
  if (head.starts_with("PK\x03\x04")) {
    s->looksLike = "a ZIP archive";
    s->advice = "unpack it first";
    return;
  }
  if (head.starts_with("%PDF")) {
    s->looksLike = "a PDF document";
    return;
  }
  std::size_t start = 0;
  while (start < head.size() && isBlankByte(head[start])) ++start;
  const std::string_view text = head.substr(start);
  const bool xml = text.starts_with('<');
  if (text.find('\0') != std::string_view::npos) {
    s->looksLike = "binary data, not text";
  } else if (xml && text.find("<PubmedArticle") != std::string_view::npos) {
    s->looksLike = "PubMed's XML format";
  } else if (startsWithNoCase(text, "<!doctype html") || startsWithNoCase(text, "<html")) {
    s->looksLike = "HTML (a web page)";
  } else if (xml) {
    s->looksLike = "XML";
  } else if (text.starts_with('{') || text.starts_with('[')) {
    s->looksLike = "JSON";
  } else if (text.find("PMID: ") != std::string_view::npos) {
    // PubMed's "Abstract" and "Summary" text: numbered references, each with
    // a "PMID: " line.
    s->looksLike = "PubMed's Abstract or Summary text";
  } else {
    const std::string_view first = text.substr(0, text.find('\n'));
    std::size_t commas = 0;
    std::size_t tabs = 0;
    for (const char c : first) {
      commas += c == ',' ? 1 : 0;
      tabs += c == '\t' ? 1 : 0;
    }
    if (tabs >= 2) {
      s->looksLike = "tab-separated text";
    } else if (commas >= 2 || (commas >= 1 && first.starts_with('"'))) {
      s->looksLike = "CSV text";
    } else {
      s->looksLike = "text without tag lines";
    }
  }
}

// Looks at the lines that begin in the first kChoiceWindow bytes of `head` (an
// input's first bytes as they come: carriage returns still in, a line from its
// first zero byte on cut off, the data cut at a Ctrl-Z); `whole`: `head` is all
// of the input. A line
// starting with a zero byte stops the search (the run stops at it), and so does
// the end of the window; a line that begins in it is read on past it (its
// prefix may end there).
InputStart lookAt(std::string_view head, bool whole) {
  InputStart s;
  for (std::size_t i = 0; i < head.size() && s.blank; ++i) s.blank = isBlankByte(head[i]);
  s.blank = s.blank && whole;
  bool uiLine = false;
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
    if (zero && n == 0) break;
    std::string_view id;
    if (hasNamedTag(std::string_view(prefix, n), true, &id)) {
      if (s.table == ChosenTable::kNone) {
        // The first tag line: an export's record start decides at once.
        if (id == "PMID" || id == "PMC") {
          s.table = ChosenTable::kPubmed;
          s.pubmedTags = true;
          return s;
        }
        s.table = ChosenTable::kMedline;
        if (id == "UI") return s;
      }
      uiLine = uiLine || id == "UI";
      s.pubmedTags = s.pubmedTags || isPubmedOwnTag(id);
    }
    pos = end + 1;
  }
  if (s.table == ChosenTable::kNone) {
    if (!s.blank) describe(head, &s);
    return s;
  }
  // An export whose first lines were cut off.
  if (s.pubmedTags && !uiLine) s.table = ChosenTable::kPubmed;
  return s;
}

}  // namespace

InputStart lookAtStart(DosReader& in) {
  // A line that begins at the window's last byte is read to its sixth character;
  // a carriage return may stand among them.
  constexpr std::size_t kLook = kChoiceWindow + 2 * kPrefix;
  static_assert(kLook <= DosReader::kMaxPeek);
  std::string_view head = in.peek(kLook);
  const bool whole = head.size() < kLook;
  if (head.size() > kLook) head = head.substr(0, kLook);
  return lookAt(head, whole);
}

}  // namespace kirolane
