// What kind of data an input holds, told by its first bytes: tagged text (the
// MEDLINE and PubMed downloads) or PubMed XML. Gzip data are inflated below this
// (DosReader::inflateGzip), so the look is at what they hold.
//
// Layer: records, above platform. Owns no state.
#ifndef KIROLANE_RECORDS_INPUT_KIND_H_
#define KIROLANE_RECORDS_INPUT_KIND_H_

#include <string_view>

namespace kirolane {

class DosReader;

enum class DataKind { kTaggedText, kPubmedXml };

/// The kind of the data `in` holds, by its bytes not read yet (peek: nothing is
/// consumed): PubMed XML when they start as looksLikePubmedXml says, else
/// tagged text.
DataKind dataKindOf(DosReader& in);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_INPUT_KIND_H_
