#include "records/xml_tokens.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/reports.h"
#include "base/simd.h"
#include "platform/line_reader.h"

namespace kirolane {

namespace {

// Bytes readable past the data's end, so that the text scan reads whole groups.
constexpr std::size_t kPad = 16;

// The faults, as the report names them.
constexpr const char* kCutShort = "ill-formed XML (the document is cut short) in";
constexpr const char* kBadChar = "ill-formed XML (a character XML does not allow) in";
constexpr const char* kNotUtf8 = "ill-formed XML (bytes that are not UTF-8) in";
constexpr const char* kBadName = "ill-formed XML (a name expected) in";
constexpr const char* kBadTag = "ill-formed XML (a malformed tag) in";
constexpr const char* kMismatch = "ill-formed XML (an end tag that does not match its start) in";
constexpr const char* kBadEntity = "ill-formed XML (an undefined entity) in";
constexpr const char* kBadCharRef = "ill-formed XML (a bad character reference) in";
constexpr const char* kOutOfPlace = "ill-formed XML (markup out of place) in";
constexpr const char* kTextOutside = "ill-formed XML (text outside the root element) in";
constexpr const char* kInternalSubset =
    "ill-formed XML (an internal DTD subset, which is not read) in";
constexpr const char* kNotUtf8Encoding = "XML in an encoding other than UTF-8 in";
constexpr const char* kDuplicate = "ill-formed XML (an attribute given twice) in";
constexpr const char* kBadComment = "ill-formed XML (a malformed comment) in";
constexpr const char* kNoRoot = "ill-formed XML (no root element) in";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool nameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool nameChar(unsigned char c) {
  return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The code point as UTF-8 into `out` (4 bytes at most); its length.
std::size_t encodeUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// A character XML 1.0 allows.
bool xmlChar(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// How many bytes from p on, up to `n`, need no look: neither '<', '&', ']', nor
// a byte below 0x20 or above 0x7F.
std::size_t plainText(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(KIROLANE_SSE2)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i br = _mm_set1_epi8(']');
  const __m128i low = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Signed: the bytes above 0x7F are below 0x20 too.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, br), _mm_cmplt_epi8(v, low)));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '<' || c == '&' || c == ']' || c < 0x20 || c > 0x7F) return i;
  }
  return n;
}

}  // namespace

XmlTokenizer::XmlTokenizer(DosReader& in) : in_(&in), buf_(std::size_t{128} * 1024 + kPad) {}

void XmlTokenizer::restart() {
  pos_ = end_ = 0;
  eof_ = false;
  started_ = false;
  bomSeen_ = false;
  sawDoctype_ = false;
  part_ = Part::kProlog;
  line_ = 1;
  column_ = 0;
  names_.clear();
  opened_.clear();
}

void XmlTokenizer::fail(const char* what, std::size_t at) const {
  std::uint64_t line = line_;
  std::uint64_t column = column_;
  for (std::size_t i = 0; i < at && i < end_; ++i) {
    if (buf_[i] == '\n') {
      ++line;
      column = 0;
    } else if ((static_cast<unsigned char>(buf_[i]) & 0xC0) != 0x80) {
      ++column;  // characters, not bytes
    }
  }
  FatalError e = kBadXml;
  e.plain = what;
  e.line = static_cast<long long>(line);
  e.column = static_cast<long long>(column) + 1;
  throw e;
}

// Drops the bytes taken, keeps the rest at the front and reads a block after
// them. Returns false at the end of the input.
bool XmlTokenizer::fill() {
  if (eof_) return false;
  for (std::size_t i = 0; i < pos_; ++i) {
    const char* nl = static_cast<const char*>(std::memchr(buf_.data() + i, '\n', pos_ - i));
    if (nl == nullptr) {
      for (std::size_t k = i; k < pos_; ++k) {
        column_ += (static_cast<unsigned char>(buf_[k]) & 0xC0) != 0x80 ? 1 : 0;
      }
      break;
    }
    ++line_;
    column_ = 0;
    i = static_cast<std::size_t>(nl - buf_.data());
  }
  const std::size_t keep = end_ - pos_;
  if (keep > 0 && pos_ > 0) std::memmove(buf_.data(), buf_.data() + pos_, keep);
  pos_ = 0;
  end_ = keep;
  const std::string_view more = in_->readBytes();
  if (more.empty()) {
    // The reader ends text at a Ctrl-Z, which XML does not allow: it stands here.
    if (in_->endedAtCtrlZ()) fail(kBadChar, end_);
    eof_ = true;
    return false;
  }
  if (end_ + more.size() + kPad > buf_.size()) buf_.resize(end_ + more.size() + kPad);
  std::memcpy(buf_.data() + end_, more.data(), more.size());
  end_ += more.size();
  std::memset(buf_.data() + end_, 0, kPad);
  return true;
}

// The length of the UTF-8 character at `at` (a byte above 0x7F), 0 when it is
// not whole in the buffer yet; a fault when it is no UTF-8 or no XML character.
std::size_t XmlTokenizer::utf8Char(std::size_t at) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(buf_.data()) + at;
  const unsigned char c = p[0];
  std::size_t len;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    fail(kNotUtf8, at);
  }
  if (at + len > end_) {
    for (std::size_t i = 1; at + i < end_; ++i) {
      if ((p[i] & 0xC0) != 0x80) fail(kNotUtf8, at);
    }
    if (eof_) fail(kNotUtf8, at);
    return 0;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) fail(kNotUtf8, at);
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail(kNotUtf8, at);
  if (!xmlChar(cp)) fail(kBadChar, at);
  return len;
}

// Every byte of [from, to), which lies whole in the buffer, is a character XML
// allows.
void XmlTokenizer::checkChars(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to;) {
    const unsigned char c = static_cast<unsigned char>(buf_[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') fail(kBadChar, i);
      ++i;
      continue;
    }
    const std::size_t len = utf8Char(i);
    if (len == 0 || i + len > to) fail(kNotUtf8, i);
    i += len;
  }
}

// The end of the name at `at` (at when there is none), within the buffer.
// A character above ASCII in it must be UTF-8; one cut by the buffer's end
// makes the name reach it.
std::size_t XmlTokenizer::name(std::size_t at) const {
  if (at >= end_ || !nameStart(static_cast<unsigned char>(buf_[at]))) return at;
  std::size_t i = at;
  while (i < end_ && nameChar(static_cast<unsigned char>(buf_[i]))) {
    if (static_cast<unsigned char>(buf_[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8Char(i);
    if (len == 0) return end_;
    i += len;
  }
  return i;
}

// The reference at `at` ('&'): its character as UTF-8 into `utf8` (`*len`
// bytes). Returns the offset after its ';', or 0 when it is not whole in the
// buffer yet.
std::size_t XmlTokenizer::reference(std::size_t at, char* utf8, std::size_t* len) {
  const char* semi = static_cast<const char*>(
      std::memchr(buf_.data() + at, ';', std::min<std::size_t>(end_ - at, 32)));
  if (semi == nullptr) {
    if (end_ - at < 32 && !eof_) return 0;
    fail(buf_[at + 1 < end_ ? at + 1 : at] == '#' ? kBadCharRef : kBadEntity, at);
  }
  const std::string_view body(buf_.data() + at + 1,
                              static_cast<std::size_t>(semi - buf_.data()) - at - 1);
  const std::size_t after = static_cast<std::size_t>(semi - buf_.data()) + 1;
  if (!body.empty() && body[0] == '#') {
    std::uint32_t cp = 0;
    const bool hex = body.size() > 1 && body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) fail(kBadCharRef, at);
    for (const char d : digits) {
      std::uint32_t v;
      if (d >= '0' && d <= '9') {
        v = static_cast<std::uint32_t>(d - '0');
      } else if (hex && d >= 'a' && d <= 'f') {
        v = static_cast<std::uint32_t>(d - 'a' + 10);
      } else if (hex && d >= 'A' && d <= 'F') {
        v = static_cast<std::uint32_t>(d - 'A' + 10);
      } else {
        fail(kBadCharRef, at);
      }
      cp = cp * (hex ? 16 : 10) + v;
      if (cp > 0x10FFFF) fail(kBadCharRef, at);
    }
    if (!xmlChar(cp)) fail(kBadCharRef, at);
    *len = encodeUtf8(cp, utf8);
    return after;
  }
  static constexpr struct {
    std::string_view name;
    char c;
  } kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
  for (const auto& e : kEntities) {
    if (body == e.name) {
      utf8[0] = e.c;
      *len = 1;
      return after;
    }
  }
  fail(kBadEntity, at);
}

// Character data from pos_ up to the next '<' or the end of the buffer (less a
// reference or character cut by it).
void XmlTokenizer::text(XmlHandler& h) {
  if (part_ != Part::kRoot) {
    // Outside the root only white space.
    std::size_t i = pos_;
    while (i < end_ && buf_[i] != '<') {
      if (!isSpace(buf_[i])) fail(kTextOutside, i);
      ++i;
    }
    if (i > pos_) started_ = true;
    pos_ = i;
    return;
  }
  std::size_t run = pos_;  // the start of the plain bytes not handed out yet
  std::size_t i = pos_;
  auto flush = [&](std::size_t to) {
    if (to > run) h.text(std::string_view(buf_.data() + run, to - run));
  };
  while (i < end_) {
    i += plainText(buf_.data() + i, end_ - i);
    if (i >= end_) break;
    const unsigned char c = static_cast<unsigned char>(buf_[i]);
    if (c == '<') break;
    if (c == '&') {
      char utf8[4];
      std::size_t len = 0;
      const std::size_t after = reference(i, utf8, &len);
      if (after == 0) break;
      flush(i);
      h.text(std::string_view(utf8, len));
      i = run = after;
    } else if (c == ']') {
      if (i + 2 >= end_ && !eof_) break;
      if (i + 2 < end_ && buf_[i + 1] == ']' && buf_[i + 2] == '>') fail(kOutOfPlace, i);
      ++i;
    } else if (c == '\r') {
      // A CR LF, or a CR alone, is a line feed.
      if (i + 1 >= end_ && !eof_) break;
      flush(i);
      h.text("\n");
      i = run = (i + 1 < end_ && buf_[i + 1] == '\n') ? i + 2 : i + 1;
    } else if (c < 0x20) {
      if (c != '\t' && c != '\n') fail(kBadChar, i);
      ++i;
    } else {
      const std::size_t len = utf8Char(i);
      if (len == 0) break;
      i += len;
    }
  }
  flush(i);
  if (i > pos_) started_ = true;
  pos_ = i;
}

// The tag or other markup at pos_ ('<'). Returns false when it is not whole in
// the buffer yet.
bool XmlTokenizer::markup(XmlHandler& h) {
  if (end_ - pos_ < 2) return false;
  const char next = buf_[pos_ + 1];
  const std::string_view rest(buf_.data() + pos_, end_ - pos_);
  if (next == '?') {
    const std::size_t close = rest.find("?>", 2);
    if (close == std::string_view::npos) return false;
    const std::size_t nameEnd = name(pos_ + 2);
    if (nameEnd == pos_ + 2) fail(kBadName, pos_ + 2);
    const std::string_view target(buf_.data() + pos_ + 2, nameEnd - pos_ - 2);
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
      if (started_ || target != "xml") fail(kOutOfPlace, pos_);
      if (!declaration(pos_ + close)) fail(kBadTag, pos_);
    } else if (nameEnd < pos_ + close && !isSpace(buf_[nameEnd])) {
      fail(kBadTag, nameEnd);
    }
    checkChars(pos_ + 2, pos_ + close);
    pos_ += close + 2;
    started_ = true;
    return true;
  }
  started_ = true;
  if (next == '!') {
    if (rest.size() < 4) return false;
    if (rest.starts_with("<!--")) {
      const std::size_t close = rest.find("--", 4);
      if (close == std::string_view::npos || close + 2 >= rest.size()) return false;
      if (rest[close + 2] != '>') fail(kBadComment, pos_ + close);
      checkChars(pos_ + 4, pos_ + close);
      pos_ += close + 3;
      return true;
    }
    if (rest.size() < 9) return eof_ ? (fail(kOutOfPlace, pos_), false) : false;
    if (rest.starts_with("<![CDATA[")) {
      if (part_ != Part::kRoot) fail(kOutOfPlace, pos_);
      const std::size_t close = rest.find("]]>", 9);
      if (close == std::string_view::npos) return false;
      checkChars(pos_ + 9, pos_ + close);
      // Its text as character data, line ends made line feeds.
      std::size_t run = pos_ + 9;
      for (std::size_t i = run; i < pos_ + close; ++i) {
        if (buf_[i] != '\r') continue;
        if (i > run) h.text(std::string_view(buf_.data() + run, i - run));
        h.text("\n");
        run = (i + 1 < pos_ + close && buf_[i + 1] == '\n') ? i + 2 : i + 1;
        i = run - 1;
      }
      if (pos_ + close > run) h.text(std::string_view(buf_.data() + run, pos_ + close - run));
      pos_ += close + 3;
      return true;
    }
    if (rest.starts_with("<!DOCTYPE")) {
      if (part_ != Part::kProlog || sawDoctype_) fail(kOutOfPlace, pos_);
      return doctype();
    }
    fail(kOutOfPlace, pos_);
  }
  if (next == '/') return endTag(h);
  return startTag(h);
}

// The XML declaration, whole in the buffer up to `end` (its '?'): a version
// ("1." and digits), then an encoding (UTF-8 only) and a standalone ("yes" or
// "no"), each optional, in that order.
bool XmlTokenizer::declaration(std::size_t end) {
  const std::string_view decl(buf_.data() + pos_ + 5, end - pos_ - 5);
  std::size_t i = 0;
  // One pseudo-attribute: white space, `name`, '=', a quoted value.
  auto pseudo = [&](std::string_view name, std::string_view* value) {
    std::size_t k = i;
    if (k >= decl.size() || !isSpace(decl[k])) return false;
    while (k < decl.size() && isSpace(decl[k])) ++k;
    if (decl.substr(k, name.size()) != name) return false;
    k += name.size();
    while (k < decl.size() && isSpace(decl[k])) ++k;
    if (k >= decl.size() || decl[k] != '=') return false;
    ++k;
    while (k < decl.size() && isSpace(decl[k])) ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return false;
    const std::size_t close = decl.find(decl[k], k + 1);
    if (close == std::string_view::npos) return false;
    *value = decl.substr(k + 1, close - k - 1);
    i = close + 1;
    return true;
  };
  std::string_view version;
  if (!pseudo("version", &version) || version.size() < 3 || !version.starts_with("1."))
    return false;
  for (const char c : version.substr(2)) {
    if (c < '0' || c > '9') return false;
  }
  std::string_view encoding;
  const std::size_t beforeEncoding = i;
  if (pseudo("encoding", &encoding)) {
    std::string value(encoding);
    for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (value != "utf-8" && value != "utf8") {
      fail(kNotUtf8Encoding, pos_ + 5 + static_cast<std::size_t>(encoding.data() - decl.data()));
    }
  } else {
    i = beforeEncoding;
  }
  std::string_view standalone;
  const std::size_t beforeStandalone = i;
  if (pseudo("standalone", &standalone)) {
    if (standalone != "yes" && standalone != "no") return false;
  } else {
    i = beforeStandalone;
  }
  while (i < decl.size() && isSpace(decl[i])) ++i;
  return i == decl.size();
}

// The DOCTYPE at pos_: a name and an external identifier at most (SYSTEM and a
// literal, or PUBLIC and two), no internal subset. Returns false when it is not
// whole in the buffer yet.
bool XmlTokenizer::doctype() {
  std::size_t i = pos_ + 9;
  auto spaces = [&]() {
    const std::size_t from = i;
    while (i < end_ && isSpace(buf_[i])) ++i;
    return i > from;
  };
  // A quoted literal; for a public identifier only the characters it allows.
  // 1: read, 0: not whole yet.
  auto literal = [&](bool pubid) {
    if (i >= end_) return 0;
    const char quote = buf_[i];
    if (quote != '"' && quote != '\'') fail(kBadTag, i);
    for (std::size_t k = i + 1; k < end_; ++k) {
      const char c = buf_[k];
      if (c == quote) {
        checkChars(i + 1, k);
        i = k + 1;
        return 1;
      }
      if (pubid && !(std::isalnum(static_cast<unsigned char>(c)) ||
                     std::strchr(" \r\n-'()+,./:=?;!*#@$_%", c) != nullptr)) {
        fail(kBadTag, k);
      }
    }
    return 0;
  };
  if (!spaces()) {
    if (i >= end_) return false;
    fail(kBadName, i);
  }
  const std::size_t nameEnd = name(i);
  if (nameEnd == i) {
    if (i >= end_) return false;
    fail(kBadName, i);
  }
  if (nameEnd >= end_) return false;
  i = nameEnd;
  const bool space = spaces();
  if (i >= end_) return false;
  if (space && buf_[i] != '>' && buf_[i] != '[') {
    const std::string_view rest(buf_.data() + i, end_ - i);
    if (rest.size() < 6) return false;
    const bool pub = rest.starts_with("PUBLIC");
    if (!pub && !rest.starts_with("SYSTEM")) fail(kBadTag, i);
    i += 6;
    if (!spaces()) {
      if (i >= end_) return false;
      fail(kBadTag, i);
    }
    if (literal(pub) == 0) return false;
    if (pub) {
      if (!spaces()) {
        if (i >= end_) return false;
        fail(kBadTag, i);
      }
      if (literal(false) == 0) return false;
    }
    spaces();
    if (i >= end_) return false;
  }
  if (buf_[i] == '[') fail(kInternalSubset, i);
  if (buf_[i] != '>') fail(kBadTag, i);
  sawDoctype_ = true;
  pos_ = i + 1;
  return true;
}

bool XmlTokenizer::startTag(XmlHandler& h) {
  if (part_ == Part::kEpilog) fail(kOutOfPlace, pos_);
  const std::size_t nameEnd = name(pos_ + 1);
  if (nameEnd == pos_ + 1) fail(kBadName, pos_ + 1);
  if (nameEnd >= end_) return false;
  values_.clear();
  valueAt_.clear();
  attrNames_.clear();
  std::size_t i = nameEnd;
  bool empty = false;
  for (;;) {
    const std::size_t before = i;
    while (i < end_ && isSpace(buf_[i])) ++i;
    if (i >= end_) return false;
    const char c = buf_[i];
    if (c == '>') {
      ++i;
      break;
    }
    if (c == '/') {
      if (i + 1 >= end_) return false;
      if (buf_[i + 1] != '>') fail(kBadTag, i);
      empty = true;
      i += 2;
      break;
    }
    if (i == before) fail(kBadTag, i);  // an attribute needs white space before it
    const std::size_t an = i;
    const std::size_t anEnd = name(i);
    if (anEnd == an) fail(kBadName, an);
    if (anEnd >= end_) return false;
    i = anEnd;
    while (i < end_ && isSpace(buf_[i])) ++i;
    if (i >= end_) return false;
    if (buf_[i] != '=') fail(kBadTag, i);
    ++i;
    while (i < end_ && isSpace(buf_[i])) ++i;
    if (i >= end_) return false;
    const char quote = buf_[i];
    if (quote != '"' && quote != '\'') fail(kBadTag, i);
    ++i;
    const std::string_view aname(buf_.data() + an, anEnd - an);
    for (const auto& [at, len] : attrNames_) {
      if (std::string_view(buf_.data() + at, len) == aname) fail(kDuplicate, an);
    }
    attrNames_.push_back({an, anEnd - an});
    valueAt_.push_back(values_.size());
    for (;;) {
      if (i >= end_) return false;
      const unsigned char v = static_cast<unsigned char>(buf_[i]);
      if (v == static_cast<unsigned char>(quote)) {
        ++i;
        break;
      }
      if (v == '<') fail(kBadTag, i);
      if (v == '&') {
        char utf8[4];
        std::size_t len = 0;
        const std::size_t after = reference(i, utf8, &len);
        if (after == 0) return false;
        values_.append(utf8, len);
        i = after;
      } else if (v == '\r') {
        if (i + 1 >= end_ && !eof_) return false;
        values_.push_back(' ');
        i += (i + 1 < end_ && buf_[i + 1] == '\n') ? 2 : 1;
      } else if (v == '\t' || v == '\n') {
        values_.push_back(' ');
        ++i;
      } else if (v < 0x20) {
        fail(kBadChar, i);
      } else if (v >= 0x80) {
        const std::size_t len = utf8Char(i);
        if (len == 0) return false;
        values_.append(buf_.data() + i, len);
        i += len;
      } else {
        // A run of plain characters at once.
        std::size_t k = i + 1;
        while (k < end_) {
          const unsigned char w = static_cast<unsigned char>(buf_[k]);
          if (w == static_cast<unsigned char>(quote) || w == '<' || w == '&' || w < 0x20 ||
              w >= 0x80) {
            break;
          }
          ++k;
        }
        values_.append(buf_.data() + i, k - i);
        i = k;
      }
    }
  }
  // Whole: the events.
  if (part_ == Part::kProlog) part_ = Part::kRoot;
  attrs_.clear();
  for (std::size_t k = 0; k < attrNames_.size(); ++k) {
    const std::size_t vEnd = k + 1 < valueAt_.size() ? valueAt_[k + 1] : values_.size();
    attrs_.push_back({std::string_view(buf_.data() + attrNames_[k].first, attrNames_[k].second),
                      std::string_view(values_.data() + valueAt_[k], vEnd - valueAt_[k])});
  }
  const std::string_view tag(buf_.data() + pos_ + 1, nameEnd - pos_ - 1);
  h.startElement(tag, attrs_.data(), attrs_.size());
  if (empty) {
    h.endElement(tag);
    if (opened_.empty()) part_ = Part::kEpilog;
  } else {
    opened_.push_back(static_cast<std::uint32_t>(names_.size()));
    names_.append(tag);
  }
  pos_ = i;
  return true;
}

bool XmlTokenizer::endTag(XmlHandler& h) {
  if (pos_ + 2 >= end_) return false;
  const std::size_t nameEnd = name(pos_ + 2);
  if (nameEnd == pos_ + 2) fail(kBadName, pos_ + 2);
  if (nameEnd >= end_) return false;
  std::size_t i = nameEnd;
  while (i < end_ && isSpace(buf_[i])) ++i;
  if (i >= end_) return false;
  if (buf_[i] != '>') fail(kBadTag, i);
  const std::string_view tag(buf_.data() + pos_ + 2, nameEnd - pos_ - 2);
  if (opened_.empty() || std::string_view(names_).substr(opened_.back()) != tag) {
    fail(kMismatch, pos_);
  }
  h.endElement(tag);
  names_.resize(opened_.back());
  opened_.pop_back();
  if (opened_.empty()) part_ = Part::kEpilog;
  pos_ = i + 1;
  return true;
}

bool XmlTokenizer::step(XmlHandler& h) {
  const bool more = fill();
  if (!bomSeen_) {
    // A byte-order mark at the start is none of the document.
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    const std::string_view head(buf_.data(), std::min<std::size_t>(end_, 3));
    if (more && head.size() < 3 && kMark.starts_with(head)) return true;
    bomSeen_ = true;
    if (head == kMark) pos_ = 3;
  }
  while (pos_ < end_) {
    if (buf_[pos_] == '<') {
      if (!markup(h)) {
        if (eof_) fail(kCutShort, pos_);
        break;
      }
    } else {
      const std::size_t before = pos_;
      text(h);
      if (pos_ == before) break;  // a reference or character cut by the block's end
    }
  }
  if (more) return true;
  // The end of the input: every token read whole, the root closed.
  if (pos_ < end_) fail(kCutShort, pos_);
  if (part_ == Part::kProlog) fail(kNoRoot, pos_);
  if (part_ == Part::kRoot) fail(kCutShort, end_);
  return false;
}

}  // namespace kirolane
