// The first pass of --latest: every input scanned for the PMIDs its records and
// deletions name (records/pmid_scan.h), on threads that take the inputs in
// order, and the namings given to one LatestForms in input order as they come; each input is then
// read again from its start by the translation.
//
// Layer: run. Owns no shared state: each thread scans readers of its own, and
// only the caller's thread writes the table. Fatal: what an input's scan ended
// with (ill-formed XML, broken gzip data), "pname" / "cannot read input" / 10
// for a read that failed or an input that cannot be read again, and a failed
// allocation, "main" / "Memory Allocation Error" / 120; each names its input.
#ifndef KIROLANE_RUN_LATEST_PASS_H_
#define KIROLANE_RUN_LATEST_PASS_H_

#include <string>
#include <vector>

#include "records/input_kind.h"
#include "records/latest_forms.h"

namespace kirolane {

class DosReader;

/// Scans `readers` (input i named names[i], which the caller keeps, holding
/// kinds[i]), at most `threads` at once, into `forms`; rewinds each (and passes
/// over its byte-order mark again).
void findLatestForms(const std::vector<DosReader*>& readers, const std::vector<DataKind>& kinds,
                     const std::vector<std::string>& names, unsigned threads, LatestForms* forms);

}  // namespace kirolane

#endif  // KIROLANE_RUN_LATEST_PASS_H_
