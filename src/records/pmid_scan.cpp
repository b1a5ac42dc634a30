#include "records/pmid_scan.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "platform/line_reader.h"

namespace kirolane {

namespace {

// The elements the scan tells apart.
enum Code : std::uint8_t {
  kOther,
  kRecord,    // PubmedArticle, PubmedBookArticle
  kCitation,  // MedlineCitation, BookDocument
  kDeleteCitation,
  kPmid,
};

Code codeOf(std::string_view name) {
  // Most names are none of these: their first letter tells.
  if (name.empty() || (name[0] != 'P' && name[0] != 'B' && name[0] != 'D' && name[0] != 'M')) {
    return kOther;
  }
  switch (name.size()) {
    case 4:
      return name == "PMID" ? kPmid : kOther;
    case 12:
      return name == "BookDocument" ? kCitation : kOther;
    case 13:
      return name == "PubmedArticle" ? kRecord : kOther;
    case 14:
      return name == "DeleteCitation" ? kDeleteCitation : kOther;
    case 15:
      return name == "MedlineCitation" ? kCitation : kOther;
    case 17:
      return name == "PubmedBookArticle" ? kRecord : kOther;
    default:
      return kOther;
  }
}

bool endsName(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// PubMed XML, read for its PMIDs only: a scan from one '<' to the next that
// tells the markup apart (comments, CDATA sections, processing instructions,
// the DOCTYPE, start, end and empty-element tags) and keeps the depth of the
// elements, without checking what the translation's reader checks (a document
// it refuses ends the second pass at its fault). The text of a PMID is taken as
// that reader gives it: character references made characters, CDATA as text,
// comments and inline markup left out.
class XmlPmids {
 public:
  explicit XmlPmids(std::vector<PmidNaming>* namings) : namings_(namings) {}

  // Takes the bytes [at, end) of `buf`; returns where the markup not yet whole
  // begins (all taken: `end`). With `last`, the bytes end the input.
  std::size_t take(const char* buf, std::size_t at, std::size_t end, bool last) {
    while (at < end) {
      if (buf[at] != '<') {
        const void* lt = std::memchr(buf + at, '<', end - at);
        const std::size_t to =
            lt == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(lt) - buf);
        if (collecting_) {
          // A PMID's text is taken whole (a reference in it may be cut by the
          // block's end); one too long for a PMID is none.
          if (lt == nullptr && !last && to - at < kHeldText) return at;
          textOf(std::string_view(buf + at, to - at));
          if (lt == nullptr && !last) text_.push_back('x');
        }
        at = to;
        continue;
      }
      const std::size_t next = markup(std::string_view(buf + at, end - at));
      if (next == 0) return last ? end : at;  // not whole yet
      at += next;
    }
    return end;
  }

 private:
  // The markup at the start of `m`; returns its length, 0 when it is not whole.
  std::size_t markup(std::string_view m) {
    if (m.starts_with("<!--")) return past(m, "-->", 4);
    if (m.starts_with("<![CDATA[")) {
      const std::size_t e = m.find("]]>", 9);
      if (e == std::string_view::npos) return 0;
      if (collecting_) text_.append(m.substr(9, e - 9));
      return e + 3;
    }
    if (m.starts_with("<?")) return past(m, "?>", 2);
    if (m.size() < 3) return 0;
    if (m[1] == '!') {
      if (m.size() < 9) return 0;  // "<!--" and "<![CDATA[" are told apart first
      // The DOCTYPE (an internal subset is refused by the translation's reader).
      const std::size_t bracket = m.find('[');
      const std::size_t gt = m.find('>');
      if (gt == std::string_view::npos) return 0;
      if (bracket < gt) return past(m, "]>", bracket);
      return gt + 1;
    }
    const bool endTag = m[1] == '/';
    std::size_t n = endTag ? 2 : 1;
    while (n < m.size() && !endsName(m[n])) ++n;
    if (n >= m.size()) return 0;
    const Code code = codeOf(m.substr(endTag ? 2 : 1, n - (endTag ? 2 : 1)));
    const std::size_t len = tagLength(m, n);
    if (len == 0) return 0;
    if (endTag) {
      endElement(code);
    } else {
      startElement(code);
      if (m[len - 2] == '/') endElement(code);  // an empty-element tag
    }
    return len;
  }

  // The length of `m` up to and with `end`, looked for from `from`; 0 if absent.
  static std::size_t past(std::string_view m, std::string_view end, std::size_t from) {
    const std::size_t e = m.find(end, from);
    return e == std::string_view::npos ? 0 : e + end.size();
  }

  // The length of the tag that `m` starts, its '>' outside the attributes'
  // quotes; 0 when it is not whole.
  static std::size_t tagLength(std::string_view m, std::size_t from) {
    // Most tags have no attribute.
    if (m[from] == '>') return from + 1;
    if (m[from] == '/' && from + 1 < m.size() && m[from + 1] == '>') return from + 2;
    const std::size_t gt = m.find('>', from);
    if (gt == std::string_view::npos) return 0;
    const std::string_view tag = m.substr(0, gt);
    if (tag.find('"', from) == std::string_view::npos &&
        tag.find('\'', from) == std::string_view::npos) {
      return gt + 1;
    }
    char quote = '\0';
    for (std::size_t i = from; i < m.size(); ++i) {
      const char c = m[i];
      if (quote != '\0') {
        if (c == quote) quote = '\0';
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i + 1;
      }
    }
    return 0;
  }

  void startElement(Code code) {
    ++depth_;
    if (collecting_) return;  // inline markup inside the PMID
    switch (code) {
      case kRecord:
        havePmid_ = false;
        recordPmid_ = false;
        return;
      case kCitation:
      case kDeleteCitation:
        if (parentDepth_ == 0) {
          parentDepth_ = depth_;
          parentDeletes_ = code == kDeleteCitation;
        }
        return;
      case kPmid:
        if (parentDepth_ != 0 && depth_ == parentDepth_ + 1) {
          collecting_ = true;
          pmidDepth_ = depth_;
          text_.clear();
        }
        return;
      default:
        return;
    }
  }

  void endElement(Code code) {
    const std::size_t depth = depth_;
    if (depth_ > 0) --depth_;
    if (collecting_ && code == kPmid && depth == pmidDepth_) {
      collecting_ = false;
      std::uint32_t pmid = 0;
      const bool number = pmidOf(text_, &pmid);
      if (parentDeletes_) {
        if (number) namings_->push_back({pmid, true});
      } else if (!havePmid_) {
        havePmid_ = true;
        recordPmid_ = number;
        pmid_ = pmid;
      }
      return;
    }
    if (collecting_) return;
    if (depth == parentDepth_) parentDepth_ = 0;
    if (code == kRecord) {
      if (havePmid_ && recordPmid_) namings_->push_back({pmid_, false});
      havePmid_ = false;
    }
  }

  // Text of the PMID: a character reference gives its character (a digit, or
  // something no PMID holds), any other reference something no PMID holds.
  void textOf(std::string_view t) {
    while (!t.empty()) {
      const std::size_t amp = t.find('&');
      text_.append(t.substr(0, amp));
      if (amp == std::string_view::npos) return;
      t.remove_prefix(amp);
      const std::size_t semi = t.find(';');
      const std::string_view ref = t.substr(0, semi);
      std::uint32_t v = 0;
      bool digit = false;
      if (ref.starts_with("&#x") || ref.starts_with("&#X")) {
        digit = ref.size() == 5 && ref[3] == '3' && ref[4] >= '0' && ref[4] <= '9';
        v = digit ? static_cast<std::uint32_t>(ref[4] - '0') : 0;
      } else if (ref.starts_with("&#")) {
        std::string_view d = ref.substr(2);
        while (d.size() > 2 && d.front() == '0') d.remove_prefix(1);
        digit = d.size() == 2 && d[0] >= '4' && d[0] <= '5' && d[1] >= '0' && d[1] <= '9' &&
                (d[0] == '4' ? d[1] >= '8' : d[1] <= '7');
        v = digit ? static_cast<std::uint32_t>((d[0] - '0') * 10 + (d[1] - '0') - 48) : 0;
      }
      text_.push_back(digit ? static_cast<char>('0' + v) : 'x');
      if (semi == std::string_view::npos) return;
      t.remove_prefix(semi + 1);
    }
  }

  static constexpr std::size_t kHeldText = 256;
  std::vector<PmidNaming>* namings_;
  std::size_t depth_ = 0;
  std::size_t parentDepth_ = 0;  // the open MedlineCitation, BookDocument or DeleteCitation
  bool parentDeletes_ = false;
  bool collecting_ = false;
  std::size_t pmidDepth_ = 0;
  std::string text_;
  bool havePmid_ = false;
  bool recordPmid_ = false;
  std::uint32_t pmid_ = 0;
};

// Reads the XML of `in` a block at a time; markup cut by a block's end waits
// for the next (a tag or a comment is held whole, as the translation holds it).
bool scanXml(DosReader& in, std::vector<PmidNaming>* namings) {
  XmlPmids scan(namings);
  std::string buf;
  std::size_t at = 0;
  for (;;) {
    const std::string_view bytes = in.readBytes();
    const bool last = bytes.empty();
    if (at > 0) {
      buf.erase(0, at);
      at = 0;
    }
    if (buf.empty() && !last) {
      // Nothing held over: the block is read where it lies, and what it cuts off
      // is kept.
      const std::size_t rest = scan.take(bytes.data(), 0, bytes.size(), false);
      buf.assign(bytes.substr(rest));
      continue;
    }
    buf.append(bytes);
    at = scan.take(buf.data(), 0, buf.size(), last);
    if (last) break;
  }
  return !in.error();
}

// Tagged text: each PMID line (pmidOfTagLine). Only a line's first bytes are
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
      const std::size_t n =
          nl == nullptr ? bytes.size()
                        : static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data());
      // Only the start of a line that may be a PMID line is kept.
      if (length == have && (have > 0 || (n > 0 && bytes[0] == 'P'))) {
        const std::size_t room = sizeof head - have;
        const std::size_t take = n < room ? n : room;
        std::memcpy(head + have, bytes.data(), take);
        have += take;
        if (have >= 4 && std::memcmp(head, "PMID", 4) != 0) have = 0;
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
  const bool ok = scanXml(in, namings);
  if (const FatalError* under = in.failure()) throw *under;
  return ok;
}

}  // namespace kirolane
