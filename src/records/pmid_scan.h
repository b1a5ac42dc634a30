// The first pass of --latest over one input: the PMIDs its records and its
// DeleteCitation elements name, in the order they stand, without translating it.
//
// PubMed XML is read with the XML reader (records/xml_tokens.h) and the same
// rule as the translation's: a record's PMID is the first PMID element directly
// inside its MedlineCitation or BookDocument (none inside the references or the
// comments and corrections, which cite others), taken when the record ends; each
// PMID directly inside a DeleteCitation is a deletion. Tagged text names a PMID
// with each "PMID- " line. A value that is no PMID (records/latest_forms.h)
// names nothing.
//
// Layer: records. Owns no state. Fatal: the XML reader's, and what the input's
// reader met (broken gzip data), as when the input is translated.
#ifndef KIROLANE_RECORDS_PMID_SCAN_H_
#define KIROLANE_RECORDS_PMID_SCAN_H_

#include <vector>

#include "records/input_kind.h"
#include "records/latest_forms.h"

namespace kirolane {

class DosReader;

/// Reads `in` (of kind `kind`) to its end and appends the namings it holds to
/// `namings`. Returns false when a read of the input failed.
bool scanPmids(DosReader& in, DataKind kind, std::vector<PmidNaming>* namings);

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_PMID_SCAN_H_
