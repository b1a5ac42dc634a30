#include "records/input_kind.h"

#include "platform/dos_text.h"
#include "records/pubmed_xml.h"

namespace kirolane {

DataKind dataKindOf(DosReader& in) {
  // The declaration, a comment or two and the DOCTYPE of a PubMed file take a
  // few hundred bytes.
  return looksLikePubmedXml(in.peek(DosReader::kMaxPeek)) ? DataKind::kPubmedXml
                                                          : DataKind::kTaggedText;
}

}  // namespace kirolane
