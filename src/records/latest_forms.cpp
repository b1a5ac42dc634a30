/*
 * Finds, for the PMIDs named across a series of inputs, which naming came last, and from that
 * whether a given record is written. LatestForms::add fills the table input by input; an entry
 * packs the input's number with a deletion bit, so a plain comparison tells an earlier input from
 * a later one. A LatestFilter then follows one input's references and compares the table's entry
 * with its own. Filters are built after the last add, since they point into data that add may
 * move.
 */
#include "records/latest_forms.h"

#include <algorithm>

#include "base/program_limits.h"
#include "records/tag_prefix.h"

namespace kirolane {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool pmidOf(std::string_view text, std::uint32_t* pmid) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > 10) return false;
  // Ten digits at most keep the sum far below 64 bits: 9999999999 fits here and is then turned
  // away by the test against kMaxPmid.
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > kMaxPmid) return false;
  *pmid = static_cast<std::uint32_t>(v);
  return true;
}

bool pmidOfTagLine(std::string_view line, std::uint32_t* pmid) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.size() > kPmidLineMax) return false;
  // A tag line of the tag PMID, as the translation splits it.
  if (tagIdLength(line, true) != 4 || line.substr(0, 4) != "PMID") return false;
  return pmidOf(line.substr(kTagPrefix), pmid);
}

std::uint32_t* LatestForms::slot(std::uint32_t pmid) {
  // 70000 lies on page 1 at index 4464. Growing pages_ moves the pointers, not the pages.
  const std::size_t page = pmid >> kPageBits;
  if (page >= pages_.size()) pages_.resize(page + 1);
  if (!pages_[page]) {
    pages_[page] = std::make_unique<std::uint32_t[]>(std::size_t{1} << kPageBits);  // zeroed
    ++pageCount_;
  }
  return &pages_[page][pmid & kPageMask];
}

void LatestForms::add(std::size_t input, const std::vector<PmidNaming>& namings) {
  // Input 0 stores 2, or 3 for a deletion, and input 1 stores 4 or 5, so 0 stays free for a PMID
  // nothing has named.
  const auto own = static_cast<std::uint32_t>((input + 1) * 2);
  std::vector<std::uint32_t> records;
  for (const PmidNaming& n : namings) {
    *slot(n.pmid) = own + (n.deletes ? 1 : 0);
    if (!n.deletes) records.push_back(n.pmid);
  }
  if (repeats_.size() <= input) repeats_.resize(input + 1);
  std::sort(records.begin(), records.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& rep = repeats_[input];
  for (std::size_t i = 0; i < records.size();) {
    std::size_t j = i + 1;
    while (j < records.size() && records[j] == records[i]) ++j;
    if (j - i > 1) rep.emplace_back(records[i], static_cast<std::uint32_t>(j - i));
    i = j;
  }
}

const std::vector<std::pair<std::uint32_t, std::uint32_t>>& LatestForms::repeats(
    std::size_t input) const {
  static const std::vector<std::pair<std::uint32_t, std::uint32_t>> kNone;
  return input < repeats_.size() ? repeats_[input] : kNone;
}

std::size_t LatestForms::tableBytes() const {
  return pageCount_ * (std::size_t{4} << kPageBits) + pages_.capacity() * sizeof(pages_[0]);
}

LatestFilter::LatestFilter(const LatestForms& forms, std::size_t input)
    : forms_(&forms),
      own_(static_cast<std::uint32_t>((input + 1) * 2)),
      repeats_(&forms.repeats(input)),
      seen_(repeats_->size(), 0) {}

void LatestFilter::pmidLine(std::uint32_t pmid) {
  have_ = true;
  pmid_ = pmid;
  earlierOfRepeat_ = false;
  if (repeats_->empty()) return;
  const auto it = std::lower_bound(repeats_->begin(), repeats_->end(),
                                   std::pair<std::uint32_t, std::uint32_t>(pmid, 0));
  if (it == repeats_->end() || it->first != pmid) return;
  std::uint32_t& seen = seen_[static_cast<std::size_t>(it - repeats_->begin())];
  ++seen;
  // With a count of 3, the first two sightings give 1 and 2 and mark an earlier form; the third
  // does not.
  earlierOfRepeat_ = seen < it->second;
}

LatestFate LatestFilter::fate() const {
  if (!have_) return LatestFate::kWrite;
  const std::uint32_t e = forms_->entry(pmid_);
  // Named last by nothing the first pass saw, or by an earlier input: the first
  // pass did not see this record as the second reads it; it is written.
  if (e < own_) return LatestFate::kWrite;
  // Tested before the comparison below, because a deletion in a later input is greater than own_
  // too.
  if ((e & 1) != 0) return LatestFate::kDeleted;
  if (e > own_ || earlierOfRepeat_) return LatestFate::kReplaced;
  return LatestFate::kWrite;
}

}  // namespace kirolane
