#include "records/pmid_scan.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "platform/dos_text.h"
#include "records/xml_tokens.h"

namespace kirolane {

namespace {

// The elements the scan tells apart.
enum Code : std::uint8_t {
  kOther,
  kRecord,          // PubmedArticle, PubmedBookArticle
  kCitation,        // MedlineCitation, BookDocument
  kDeleteCitation,
  kCited,           // ReferenceList, CommentsCorrectionsList: other articles' PMIDs
  kPmid,
};

Code codeOf(std::string_view name) {
  switch (name.size()) {
    case 4:
      return name == "PMID" ? kPmid : kOther;
    case 12:
      return name == "BookDocument" ? kCitation : kOther;
    case 13:
      if (name == "PubmedArticle") return kRecord;
      return name == "ReferenceList" ? kCited : kOther;
    case 14:
      return name == "DeleteCitation" ? kDeleteCitation : kOther;
    case 15:
      return name == "MedlineCitation" ? kCitation : kOther;
    case 17:
      return name == "PubmedBookArticle" ? kRecord : kOther;
    case 23:
      return name == "CommentsCorrectionsList" ? kCited : kOther;
    default:
      return kOther;
  }
}

class PmidEvents final : public XmlHandler {
 public:
  explicit PmidEvents(std::vector<PmidNaming>* namings) : namings_(namings) {}

  void startElement(std::string_view name, const XmlAttribute*, std::size_t) override {
    const Code code = codeOf(name);
    if (code == kCited) ++cited_;
    if (code == kRecord) {
      havePmid_ = false;
      recordPmid_ = false;
    }
    // The text of a PMID directly inside a citation or a deletion, outside what
    // a record cites.
    collecting_ = code == kPmid && cited_ == 0 && !open_.empty() &&
                  (open_.back() == kCitation || open_.back() == kDeleteCitation);
    if (collecting_) text_.clear();
    open_.push_back(code);
  }

  void endElement(std::string_view) override {
    const Code code = static_cast<Code>(open_.back());
    open_.pop_back();
    if (code == kCited) --cited_;
    if (code == kPmid && collecting_) {
      collecting_ = false;
      std::uint32_t pmid = 0;
      const bool number = pmidOf(text_, &pmid);
      if (open_.back() == kDeleteCitation) {
        if (number) namings_->push_back({pmid, true});
      } else if (!havePmid_) {
        havePmid_ = true;
        recordPmid_ = number;
        pmid_ = pmid;
      }
    }
    if (code == kRecord) {
      if (havePmid_ && recordPmid_) namings_->push_back({pmid_, false});
      havePmid_ = false;
    }
  }

  void text(std::string_view piece) override {
    if (collecting_) text_.append(piece);
  }

 private:
  std::vector<PmidNaming>* namings_;
  std::vector<std::uint8_t> open_;
  int cited_ = 0;
  bool collecting_ = false;
  std::string text_;
  bool havePmid_ = false;
  bool recordPmid_ = false;
  std::uint32_t pmid_ = 0;
};

// Tagged text: each line that begins "PMID-". Only a line's first bytes are
// kept; a PMID line longer than kPmidLineMax bytes (its line end not counted)
// names nothing, as in the second pass.
bool scanTagged(DosReader& in, std::vector<PmidNaming>* namings) {
  char head[kPmidLineMax + 1];
  std::size_t have = 0;      // bytes of the line kept in head
  std::uint64_t length = 0;  // bytes of the line so far
  char last = '\0';          // its last byte
  auto lineEnds = [&] {
    const std::uint64_t len = last == '\r' ? length - 1 : length;
    std::uint32_t pmid = 0;
    if (len <= kPmidLineMax && have >= len &&
        pmidOfTagLine(std::string_view(head, static_cast<std::size_t>(len)), &pmid)) {
      namings->push_back({pmid, false});
    }
    have = 0;
    length = 0;
    last = '\0';
  };
  for (std::string_view bytes = in.readBytes(); !bytes.empty(); bytes = in.readBytes()) {
    while (!bytes.empty()) {
      const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
      const std::size_t n = nl == nullptr ? bytes.size()
                                          : static_cast<std::size_t>(
                                                static_cast<const char*>(nl) - bytes.data());
      // Only the start of a line that may be a PMID line is kept.
      if (length == have && (have > 0 || (n > 0 && bytes[0] == 'P'))) {
        const std::size_t room = sizeof head - have;
        const std::size_t take = n < room ? n : room;
        std::memcpy(head + have, bytes.data(), take);
        have += take;
        if (have >= 5 && std::memcmp(head, "PMID-", 5) != 0) have = 0;
      }
      if (n > 0) last = bytes[n - 1];
      length += n;
      if (nl == nullptr) break;
      lineEnds();
      bytes.remove_prefix(n + 1);
    }
  }
  if (length > 0) lineEnds();
  return !in.error();
}

}  // namespace

bool scanPmids(DosReader& in, DataKind kind, std::vector<PmidNaming>* namings) {
  if (kind == DataKind::kTaggedText) {
    const bool ok = scanTagged(in, namings);
    if (const FatalError* f = in.failure()) throw *f;
    return ok;
  }
  XmlTokenizer tokens(in);
  PmidEvents events(namings);
  try {
    while (tokens.step(events)) {
    }
  } catch (const FatalError&) {
    // What the reader met (its gzip data broken) is the cause.
    if (const FatalError* under = in.failure()) throw *under;
    if (in.error()) return false;
    throw;
  }
  if (const FatalError* under = in.failure()) throw *under;
  return !in.error();
}

}  // namespace kirolane
