// The events of an XML document as a line of text each, read by the program's
// XML reader and by libxml2's SAX parser, so that a test or a fuzz target can
// hold the one to the other: start tags with their attributes, end tags, and
// character data (adjacent pieces joined, CDATA sections as text).
#ifndef KIROLANE_TESTS_XML_EVENTS_H_
#define KIROLANE_TESTS_XML_EVENTS_H_

#include <libxml/parser.h>

#include <cstring>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "platform/dos_text.h"
#include "records/xml_tokens.h"

namespace testing_support {

struct XmlEvents {
  bool accepted = false;
  std::string events;  // "<name a=v b=w>", "</name>", "'text'", one per line
  // When refused by the program: the report's words, line and column.
  std::string fault;
  long long line = 0;
  long long column = 0;
};

// Gathers events, the character data of a run joined into one.
class EventLog {
 public:
  void start(std::string_view name) {
    flushText();
    log_.append("<").append(name);
  }
  void attribute(std::string_view name, std::string_view value) {
    log_.append(" ").append(name).append("=").append(value);
  }
  void startDone() { log_.append(">\n"); }
  void end(std::string_view name) {
    flushText();
    log_.append("</").append(name).append(">\n");
  }
  void text(std::string_view t) { text_.append(t); }
  std::string take() {
    flushText();
    return std::move(log_);
  }

 private:
  void flushText() {
    if (!text_.empty()) log_.append("'").append(text_).append("'\n");
    text_.clear();
  }
  std::string log_;
  std::string text_;
};

class KirolaneEvents final : public kirolane::XmlHandler {
 public:
  explicit KirolaneEvents(EventLog& log) : log_(log) {}
  void startElement(std::string_view name, const kirolane::XmlAttribute* attrs,
                    std::size_t count) override {
    log_.start(name);
    for (std::size_t i = 0; i < count; ++i) log_.attribute(attrs[i].name, attrs[i].value);
    log_.startDone();
  }
  void endElement(std::string_view name) override { log_.end(name); }
  void text(std::string_view piece) override { log_.text(piece); }

 private:
  EventLog& log_;
};

// The program's reading of `bytes`, from a reader that hands them out in
// pieces of `block` bytes (0: whole).
class PiecesSource final : public kirolane::DosReader::Source {
 public:
  PiecesSource(std::string_view bytes, std::size_t block) : bytes_(bytes), block_(block) {}
  long read(char* dst, std::size_t n) override {
    std::size_t take = bytes_.size() - at_;
    if (take > n) take = n;
    if (block_ != 0 && take > block_) take = block_;
    std::memcpy(dst, bytes_.data() + at_, take);
    at_ += take;
    return static_cast<long>(take);
  }

 private:
  std::string_view bytes_;
  std::size_t block_;
  std::size_t at_ = 0;
};

inline XmlEvents kirolaneXml(std::string_view bytes, std::size_t block = 0) {
  XmlEvents r;
  PiecesSource source(bytes, block);
  kirolane::DosReader in(source);
  kirolane::XmlTokenizer tokens(in);
  EventLog log;
  KirolaneEvents handler(log);
  try {
    while (tokens.step(handler)) {
    }
    r.accepted = true;
  } catch (const kirolane::FatalError& e) {
    r.fault = e.plain != nullptr ? e.plain : e.what;
    r.line = e.line;
    r.column = e.column;
  }
  r.events = log.take();
  return r;
}

namespace libxml_sax {

inline EventLog& logOf(void* ctx) {
  return *static_cast<EventLog*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}
inline void start(void* ctx, const xmlChar* name, const xmlChar** attrs) {
  EventLog& log = logOf(ctx);
  log.start(reinterpret_cast<const char*>(name));
  for (int i = 0; attrs != nullptr && attrs[i] != nullptr; i += 2) {
    log.attribute(reinterpret_cast<const char*>(attrs[i]),
                  reinterpret_cast<const char*>(attrs[i + 1]));
  }
  log.startDone();
}
inline void end(void* ctx, const xmlChar* name) { logOf(ctx).end(reinterpret_cast<const char*>(name)); }
inline void characters(void* ctx, const xmlChar* ch, int len) {
  logOf(ctx).text(std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
}
inline void quiet(void*, const char*, ...) {}

}  // namespace libxml_sax

// libxml2's reading of `bytes`: SAX, names as written (no namespace processing),
// no network, no DTD loaded, nothing recovered.
inline XmlEvents libxmlXml(std::string_view bytes) {
  XmlEvents r;
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = 1;  // SAX1: qualified names and every attribute as written
  sax.startElement = libxml_sax::start;
  sax.endElement = libxml_sax::end;
  sax.characters = libxml_sax::characters;
  sax.ignorableWhitespace = libxml_sax::characters;
  sax.cdataBlock = libxml_sax::characters;
  sax.warning = libxml_sax::quiet;
  sax.error = libxml_sax::quiet;
  sax.fatalError = libxml_sax::quiet;
  EventLog log;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
  if (ctxt == nullptr) return r;
  ctxt->_private = &log;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              XML_PARSE_HUGE);
  const int rc = xmlParseChunk(ctxt, bytes.data(), static_cast<int>(bytes.size()), 1);
  r.accepted = rc == 0 && ctxt->wellFormed != 0;
  // An internal subset's declarations make libxml2 build a document of its own.
  if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
  xmlFreeParserCtxt(ctxt);
  r.events = log.take();
  return r;
}

}  // namespace testing_support

#endif  // KIROLANE_TESTS_XML_EVENTS_H_
