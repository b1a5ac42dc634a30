// --latest: which form of each PMID a run writes. The inputs are taken in the
// order given (the file-number order of the baseline and update files); each
// record and each DeleteCitation names a PMID, and the last naming decides: a
// record is written when it is the last naming of its PMID, and not when a later
// record (in a later input, or later in its own) or a later deletion names it.
//
// A first pass over the inputs finds their namings (records/pmid_scan.h) and
// gives each input's to LatestForms in input order; the translation of each input
// then asks its LatestFilter about each reference. The table is indexed by PMID:
// 4 bytes per possible PMID up to the largest seen, in pages allocated as PMIDs
// come (a PMID far beyond the others costs one page, not the span before it).
//
// Layer: records. LatestForms is written by the first pass alone and only read
// after it (by every thread of the second pass); a LatestFilter is one
// translation's. Fatal: none (a failed allocation is std::bad_alloc).
#ifndef KIROLANE_RECORDS_LATEST_FORMS_H_
#define KIROLANE_RECORDS_LATEST_FORMS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kirolane {

/// The largest PMID that takes part; a larger one, like one that is not a
/// number, names nothing: its record is always written.
inline constexpr std::uint32_t kMaxPmid = 0xFFFFFFFEu;

/// The PMID that `text` holds: after ASCII white space at its ends is taken off,
/// 1 to 10 decimal digits, at most kMaxPmid. False for anything else.
bool pmidOf(std::string_view text, std::uint32_t* pmid);

/// The longest PMID line that names a PMID, without its line end.
inline constexpr std::size_t kPmidLineMax = 64;

/// The PMID of a tag line of the tag PMID ("PMID- 12345", or a blank for the
/// dash: the tag prefix of tagIdLength), its line end may be in; false for any
/// other line, for a line of more than kPmidLineMax bytes and for a value that is
/// no PMID.
bool pmidOfTagLine(std::string_view line, std::uint32_t* pmid);

/// One naming found by the first pass: a PMID, and whether a DeleteCitation
/// names it (else a record does).
struct PmidNaming {
  std::uint32_t pmid;
  bool deletes;
};

/// What a reference of the second pass becomes.
enum class LatestFate { kWrite, kReplaced, kDeleted };

class LatestForms {
 public:
  /// Takes the namings of input `input`, in the order they stand in it. Asked of
  /// the inputs in order, each once.
  void add(std::size_t input, const std::vector<PmidNaming>& namings);

  /// The last naming of `pmid`: 0 for none, else (input + 1) * 2, plus 1 when it
  /// deletes.
  std::uint32_t entry(std::uint32_t pmid) const {
    const std::size_t page = pmid >> kPageBits;
    if (page >= pages_.size() || !pages_[page]) return 0;
    return pages_[page][pmid & kPageMask];
  }

  /// Of input `input`, the PMIDs that more than one of its records hold, each
  /// with the number of them (sorted by PMID): the last of them is the last form.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& repeats(std::size_t input) const;

  /// The bytes the table takes.
  std::size_t tableBytes() const;

 private:
  static constexpr unsigned kPageBits = 16;
  static constexpr std::uint32_t kPageMask = (1u << kPageBits) - 1;
  std::uint32_t* slot(std::uint32_t pmid);

  std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> repeats_;  // per input
  std::size_t pageCount_ = 0;
};

/// One input's view of LatestForms in the second pass: told each PMID line it
/// reads, it says what becomes of each reference.
class LatestFilter {
 public:
  /// `forms` must outlive the filter.
  LatestFilter(const LatestForms& forms, std::size_t input);

  /// A reference starts: it holds no PMID yet.
  void startRef() { have_ = false; }
  /// The reference holds a PMID line of `pmid` (its last one decides).
  void pmidLine(std::uint32_t pmid);
  /// What becomes of the reference: written, or left out for a later form or a
  /// deletion. A reference without a PMID is written.
  LatestFate fate() const;

 private:
  const LatestForms* forms_;
  std::uint32_t own_;  // the entry of a record of this input that is the last naming
  // This input's repeated PMIDs: each with its number of records, and those read.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>* repeats_;
  std::vector<std::uint32_t> seen_;
  bool have_ = false;
  std::uint32_t pmid_ = 0;
  bool earlierOfRepeat_ = false;  // the PMID repeats later in this input
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_LATEST_FORMS_H_
