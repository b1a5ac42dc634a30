// The floor of reading PubMed XML with a general parser: libxml2's SAX parser
// doing nothing but parse (every callback empty), fed the file in blocks of
// 64 KiB with its push interface, as a streaming reader must be. bench/xml_run
// builds it (c++ -O2 -std=c++20 $(xml2-config --cflags --libs)) and times
// kirolane beside it.
//
//   xml_floor FILE
//       exit status 0 when libxml2 found the document well-formed, 1 otherwise.
#include <fcntl.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xml_floor FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;  // SAX2, every callback left empty
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, argv[1]);
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR);
  std::vector<char> buf(64 * 1024);
  ssize_t got;
  int rc = 0;
  while ((got = ::read(fd, buf.data(), buf.size())) > 0 && rc == 0) {
    rc = xmlParseChunk(ctxt, buf.data(), static_cast<int>(got), 0);
  }
  if (rc == 0) rc = xmlParseChunk(ctxt, nullptr, 0, 1);
  const bool ok = rc == 0 && ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  ::close(fd);
  return ok ? 0 : 1;
}
