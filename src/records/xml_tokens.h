// A streaming reader of XML documents: the bytes of an input read a block at a
// time, handed to a handler as start tags, end tags and character data, with
// memory flat in the input's size (one tag, or one comment, is held whole; text
// goes out in pieces).
//
// What it reads: a document of XML 1.0 in UTF-8 without an internal DTD subset:
// the XML declaration, a DOCTYPE with or without an external identifier (never
// fetched), comments and processing instructions, elements and attributes (both
// quote kinds), the five predefined entities and every character reference (to
// UTF-8), CDATA sections, namespaced names as they are written (`mml:math`), line
// ends made line feeds as XML makes them. Anything else ends the run with a
// fatal error that says what, and the line and column where (the input's name is
// added by the run).
//
// Layer: records, above platform (it reads a DosReader's bytes). Owns no state
// beyond each reader's own. Fatal: "readXml" / "ill-formed XML" / 40.
#ifndef KIROLANE_RECORDS_XML_TOKENS_H_
#define KIROLANE_RECORDS_XML_TOKENS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kirolane {

class DosReader;

/// One attribute of a start tag: its name, and its value with the references
/// replaced and its white space normalised (each tab, line end: a space).
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

/// What the reader hands its events to. The views are valid during the call.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void startElement(std::string_view name, const XmlAttribute* attrs,
                            std::size_t count) = 0;
  virtual void endElement(std::string_view name) = 0;
  /// Character data inside the root element, in pieces (a reference is a piece
  /// of its own, its character in UTF-8; a CDATA section's text is text).
  virtual void text(std::string_view piece) = 0;
};

class XmlTokenizer {
 public:
  /// Reads the bytes of `in` (DosReader::readBytes), which must outlive it.
  explicit XmlTokenizer(DosReader& in);

  /// Reads the next block of the input and hands its events to `h`. Returns
  /// false once the document has ended (nothing but comments, instructions and
  /// white space after its root). Throws the fatal error of an ill-formed
  /// document (with its line and column) after the events before the fault.
  bool step(XmlHandler& h);

  /// Starts over at the first byte of the input, which the caller has rewound.
  void restart();

 private:
  enum class Part { kProlog, kRoot, kEpilog };
  bool fill();
  bool markup(XmlHandler& h);
  void text(XmlHandler& h);
  bool startTag(XmlHandler& h);
  bool endTag(XmlHandler& h);
  bool declaration(std::size_t end);
  bool doctype();
  std::size_t name(std::size_t at) const;
  std::size_t reference(std::size_t at, char* utf8, std::size_t* len);
  std::size_t utf8Char(std::size_t at) const;
  void checkChars(std::size_t from, std::size_t to);
  [[noreturn]] void fail(const char* what, std::size_t at) const;

  DosReader* in_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;  // first byte not taken
  std::size_t end_ = 0;  // one past the last byte read
  bool eof_ = false;
  bool bomSeen_ = false;  // a byte-order mark at the start was looked for
  bool started_ = false;  // the first byte (after a byte-order mark) is behind
  bool sawDoctype_ = false;
  Part part_ = Part::kProlog;
  // Where buf_[0] stands in the input: its line and the bytes of that line
  // before it (from 1, 0).
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 0;
  std::string names_;                  // the open elements' names, one after another
  std::vector<std::uint32_t> opened_;  // where each begins in names_
  std::string values_;                 // the attribute values of the tag being read
  std::vector<std::size_t> valueAt_;   // where each value begins in values_, and its name
  std::vector<std::pair<std::size_t, std::size_t>> attrNames_;
  std::vector<XmlAttribute> attrs_;
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_XML_TOKENS_H_
