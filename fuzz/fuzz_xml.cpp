// Fuzz target: the XML reader held to libxml2 on the same bytes.
//
// The input is read as an XML document by the program's reader, whole and in
// pieces of 1 to 16 bytes (the first byte's low bits), and by libxml2's SAX
// parser (no network, no DTD loaded). Checks: the reader ends with an event
// list or one of its reports, never anything else; the pieces change nothing;
// what libxml2 accepts the reader reads with the same events (start tags and
// their attributes, end tags, character data), or refuses for one of the two
// classes it refuses on purpose (an internal DTD subset, an entity that only a
// DTD could define, an encoding other than UTF-8) or for a DOCTYPE that XML's
// grammar refuses and libxml2 lets pass (a missing space); what libxml2 refuses
// the reader refuses too, but for a name that holds characters above ASCII,
// which the reader takes without looking up the Unicode classes of XML's names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/xml_events.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool refusedOnPurpose(const std::string& fault) {
  // An entity that only a DTD could define: libxml2 lets it pass when the
  // document names an external DTD, which neither reads.
  return fault == "ill-formed XML (an internal DTD subset, which is not read) in" ||
         fault == "ill-formed XML (an undefined entity) in" ||
         fault == "XML in an encoding other than UTF-8 in";
}

// True when a tag's or attribute's name among the events holds a byte above
// ASCII.
bool nonAsciiName(const std::string& events) {
  std::size_t at = 0;
  while (at < events.size()) {
    const std::size_t end = events.find('\n', at);
    const std::string_view line(events.data() + at, (end == std::string::npos ? events.size() : end) - at);
    if (line.starts_with("<")) {
      for (const char c : line) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
      }
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto whole = testing_support::kirolaneXml(bytes);
  const std::size_t block = size > 0 ? (data[0] & 15u) + 1 : 1;
  const auto pieces = testing_support::kirolaneXml(bytes, block);
  check(whole.accepted == pieces.accepted);
  check(whole.fault == pieces.fault && whole.line == pieces.line && whole.column == pieces.column);
  if (whole.accepted) check(whole.events == pieces.events);
  const auto lx = testing_support::libxmlXml(bytes);
  if (lx.accepted) {
    if (whole.accepted) {
      check(whole.events == lx.events);
    } else {
      const bool doctype = bytes.find("<!DOCTYPE") != std::string_view::npos &&
                           (whole.fault == "ill-formed XML (a name expected) in" ||
                            whole.fault == "ill-formed XML (a malformed tag) in");
      check(refusedOnPurpose(whole.fault) || doctype);
    }
  } else if (whole.accepted) {
    check(nonAsciiName(whole.events));
  }
  return 0;
}
