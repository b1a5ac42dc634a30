/*
 * Turns PubMed XML into tagged text, one record at a time, behind a read call that hands out
 * bytes. read steps the tokenizer, which calls back startElement, text and endElement: a start
 * clears state or begins collecting a value, and the matching end files that value, mostly as a
 * tagged line. Lines gather in slots_, so the output follows the order of the slots and not that
 * of the XML. At a record's end the slots are appended to pending_, from which read copies. The
 * helpers at the top map element names to codes, recognise the format and normalise dates.
 */
#include "records/pubmed_xml.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kirolane {

namespace {

// The elements the records are made of; every other one is kOther.
enum Code : std::uint8_t {
  // Pushed on open_ for an unknown element as well, so that depths and parents stay right.
  kOther,
  kAbstract,
  kAbstractText,
  kAcronym,
  kAffiliation,
  kAffiliationInfo,
  kAgency,
  kArticle,
  kArticleDate,
  kArticleId,
  kArticleIdList,
  kArticleTitle,
  kAuthor,
  kAuthorList,
  kBook,
  kBookDocument,
  kBookTitle,
  kChemical,
  kChemicalList,
  kCitationSubset,
  kCollectiveName,
  kCommentsCorrectionsList,
  kCopyrightInformation,
  kCountry,
  kDateCompleted,
  kDateRevised,
  kDay,
  kDeleteCitation,
  kDescriptorName,
  kELocationID,
  kForeName,
  kGeneralNote,
  kGrant,
  kGrantID,
  kHistory,
  kHour,
  kISSN,
  kISSNLinking,
  kIdentifier,
  kInitials,
  kIssue,
  kJournal,
  kJournalIssue,
  kKeyword,
  kKeywordList,
  kLanguage,
  kLastName,
  kMedlineCitation,
  kMedlineDate,
  kMedlineJournalInfo,
  kMedlinePgn,
  kMedlineTA,
  kMeshHeading,
  kMinute,
  kMonth,
  kNameOfSubstance,
  kNlmUniqueID,
  kPMID,
  kPagination,
  kPubDate,
  kPubMedPubDate,
  kPublicationStatus,
  kPublicationType,
  kPublisher,
  kPublisherLocation,
  kPublisherName,
  kPubmedArticle,
  kPubmedBookArticle,
  kPubmedBookData,
  kPubmedData,
  kQualifierName,
  kReferenceList,
  kRegistryNumber,
  kSeason,
  kSuffix,
  kTitle,
  kVernacularTitle,
  kVolume,
  kYear,
};

struct Named {
  std::string_view name;
  Code code;
};

// Sorted by name, for a binary search.
constexpr Named kNames[] = {
    {"Abstract", kAbstract},
    {"AbstractText", kAbstractText},
    {"Acronym", kAcronym},
    {"Affiliation", kAffiliation},
    {"AffiliationInfo", kAffiliationInfo},
    {"Agency", kAgency},
    {"Article", kArticle},
    {"ArticleDate", kArticleDate},
    {"ArticleId", kArticleId},
    {"ArticleIdList", kArticleIdList},
    {"ArticleTitle", kArticleTitle},
    {"Author", kAuthor},
    {"AuthorList", kAuthorList},
    {"Book", kBook},
    {"BookDocument", kBookDocument},
    {"BookTitle", kBookTitle},
    {"Chemical", kChemical},
    {"ChemicalList", kChemicalList},
    {"CitationSubset", kCitationSubset},
    {"CollectiveName", kCollectiveName},
    {"CommentsCorrectionsList", kCommentsCorrectionsList},
    {"CopyrightInformation", kCopyrightInformation},
    {"Country", kCountry},
    {"DateCompleted", kDateCompleted},
    {"DateRevised", kDateRevised},
    {"Day", kDay},
    {"DeleteCitation", kDeleteCitation},
    {"DescriptorName", kDescriptorName},
    {"ELocationID", kELocationID},
    {"ForeName", kForeName},
    {"GeneralNote", kGeneralNote},
    {"Grant", kGrant},
    {"GrantID", kGrantID},
    {"History", kHistory},
    {"Hour", kHour},
    {"ISSN", kISSN},
    {"ISSNLinking", kISSNLinking},
    {"Identifier", kIdentifier},
    {"Initials", kInitials},
    {"Issue", kIssue},
    {"Journal", kJournal},
    {"JournalIssue", kJournalIssue},
    {"Keyword", kKeyword},
    {"KeywordList", kKeywordList},
    {"Language", kLanguage},
    {"LastName", kLastName},
    {"MedlineCitation", kMedlineCitation},
    {"MedlineDate", kMedlineDate},
    {"MedlineJournalInfo", kMedlineJournalInfo},
    {"MedlinePgn", kMedlinePgn},
    {"MedlineTA", kMedlineTA},
    {"MeshHeading", kMeshHeading},
    {"Minute", kMinute},
    {"Month", kMonth},
    {"NameOfSubstance", kNameOfSubstance},
    {"NlmUniqueID", kNlmUniqueID},
    {"PMID", kPMID},
    {"Pagination", kPagination},
    {"PubDate", kPubDate},
    {"PubMedPubDate", kPubMedPubDate},
    {"PublicationStatus", kPublicationStatus},
    {"PublicationType", kPublicationType},
    {"Publisher", kPublisher},
    {"PublisherLocation", kPublisherLocation},
    {"PublisherName", kPublisherName},
    {"PubmedArticle", kPubmedArticle},
    {"PubmedBookArticle", kPubmedBookArticle},
    {"PubmedBookData", kPubmedBookData},
    {"PubmedData", kPubmedData},
    {"QualifierName", kQualifierName},
    {"ReferenceList", kReferenceList},
    {"RegistryNumber", kRegistryNumber},
    {"Season", kSeason},
    {"Suffix", kSuffix},
    {"Title", kTitle},
    {"VernacularTitle", kVernacularTitle},
    {"Volume", kVolume},
    {"Year", kYear},
};

// The names by their length and first letter: a few candidates each.
struct NameIndex {
  // A name longer than this would not enter byLength, and codeOf would give kOther for it. The
  // ranges below are held in bytes, so kNames must stay under 256 entries.
  static constexpr std::size_t kLongest = 32;
  // For each length, the range of kByLength holding the names of that length.
  std::array<std::uint8_t, kLongest + 1> from{};
  std::array<std::uint8_t, kLongest + 1> to{};
  std::array<Named, std::size(kNames)> byLength{};
  constexpr NameIndex() {
    std::size_t n = 0;
    // One pass over kNames for each length puts names of equal length side by side. No name has 1
    // or 2 letters and only "Day" has 3, so from[3] is 0 and to[3] is 1; the five names of 4
    // letters then take the places 1 to 5.
    for (std::size_t len = 1; len <= kLongest; ++len) {
      from[len] = static_cast<std::uint8_t>(n);
      for (const Named& named : kNames) {
        if (named.name.size() == len) byLength[n++] = named;
      }
      to[len] = static_cast<std::uint8_t>(n);
    }
  }
};
// Built at compile time, so a lookup needs no set-up at run time.
constexpr NameIndex kIndex;

// Compares a name only with those of its own length, so memcmp stays within both; the first letter
// rules out most candidates before it. The length is checked first because it indexes from and to.
// Case matters, and a name that is not found is kOther.
Code codeOf(std::string_view name) {
  if (name.empty() || name.size() > NameIndex::kLongest) return kOther;
  for (std::size_t i = kIndex.from[name.size()]; i < kIndex.to[name.size()]; ++i) {
    const Named& n = kIndex.byLength[i];
    if (n.name[0] == name[0] && std::memcmp(n.name.data(), name.data(), name.size()) == 0) {
      return n.code;
    }
  }
  return kOther;
}

// An attribute that is absent and one that is empty give the same empty view, so callers can't
// tell them apart. The view points into the caller's attributes; what must last until the
// element's end is stored in a member.
std::string_view attribute(const XmlAttribute* attrs, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i) {
    if (attrs[i].name == name) return attrs[i].value;
  }
  return {};
}

// The four characters XML counts as white space. A no-break space is not among them and stays in a
// value.
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The date parts, by index in date_.
enum DatePart : std::size_t { kY, kM, kD, kH, kMin, kSeasonPart, kMedlinePart };

// A month as a number of two digits ("Sep", "9" and "09" are "09"); empty when
// it is none.
std::string monthNumber(std::string_view m) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < 12; ++i) {
    // "Sep" is at index 8 and gives "0" and "9"; "Oct" at index 9 gives "10" without the zero.
    if (m == kMonths[i]) return (i < 9 ? "0" : "") + std::to_string(i + 1);
  }
  // A single character gets its zero; longer text and an empty month pass through unchanged, and
  // twoDigits later makes "00" of the empty one.
  if (m.size() == 1) return "0" + std::string(m);
  return std::string(m);
}

// A month as PubMed's dates write it ("09" and "9" are "Sep"); as it is when it
// is no number.
std::string_view monthName(std::string_view m) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // n stays 0 for an empty month, which is then returned as it came, as is "13". "09" gives 9 and
  // so the name at index 8.
  int n = 0;
  for (const char c : m) {
    if (c < '0' || c > '9') return m;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 12 ? kMonths[n - 1] : m;
}

// Pads for dates of fixed width: "" becomes "00" and "7" becomes "07", while longer text is kept
// whole.
std::string twoDigits(std::string_view v) {
  if (v.empty()) return "00";
  return v.size() == 1 ? "0" + std::string(v) : std::string(v);
}

}  // namespace

// Steps over a byte order mark, white space, processing instructions and comments until a DOCTYPE
// or the root element decides. Where head ends inside one of these the answer is false, so the
// caller must pass enough bytes to reach the root's name.
bool looksLikePubmedXml(std::string_view head) {
  std::size_t i = 0;
  if (head.starts_with("\xEF\xBB\xBF")) i = 3;
  for (;;) {
    while (i < head.size() && isXmlSpace(head[i])) ++i;
    const std::string_view rest = head.substr(i);
    if (rest.starts_with("<?")) {
      const std::size_t close = rest.find("?>");
      if (close == std::string_view::npos) return false;
      i += close + 2;
    } else if (rest.starts_with("<!--")) {
      const std::size_t close = rest.find("-->", 4);
      if (close == std::string_view::npos) return false;
      i += close + 3;
    } else if (rest.starts_with("<!DOCTYPE")) {
      // Its root's name tells; an internal subset is for the reader to refuse.
      std::size_t n = 9;
      while (n < rest.size() && isXmlSpace(rest[n])) ++n;
      const std::string_view root = rest.substr(n);
      // The character after the 16 letters must end the name, or a longer name that merely begins
      // this way would match.
      if (root.starts_with("PubmedArticleSet") && root.size() > 16 &&
          (isXmlSpace(root[16]) || root[16] == '>' || root[16] == '[')) {
        return true;
      }
      // The DOCTYPE named no matching root, so it is skipped and the element after it decides.
      // Quotes are tracked because a '>' inside a quoted identifier does not end the declaration.
      char quote = 0;
      std::size_t k = 9;
      for (; k < rest.size(); ++k) {
        if (quote != 0) {
          if (rest[k] == quote) quote = 0;
        } else if (rest[k] == '"' || rest[k] == '\'') {
          quote = rest[k];
        } else if (rest[k] == '>') {
          break;
        }
      }
      if (k >= rest.size()) return false;
      i += k + 1;
    } else {
      constexpr std::string_view kRoot = "<PubmedArticleSet";
      // The size test comes before the next character is read, which would otherwise lie past the
      // end of head.
      if (!rest.starts_with(kRoot) || rest.size() == kRoot.size()) return false;
      const char c = rest[kRoot.size()];
      return isXmlSpace(c) || c == '>' || c == '/';
    }
  }
}

// The tokenizer and this object share one reader, which must outlive them: tokens_ takes the
// bytes, xml_ is asked for errors and for rewinding.
PubmedXmlSource::PubmedXmlSource(DosReader& xml) : xml_(&xml), tokens_(xml) {}

// Starts the translation over from the first byte. When the reader can't go back, nothing here has
// changed yet. The deletions are emptied too, as a second reading gathers them again; the state of
// authors, grants and dates needs no reset, since their start elements clear it.
bool PubmedXmlSource::rewind() {
  if (!xml_->rewind()) return false;
  xml_->skipByteOrderMark();
  tokens_.restart();
  pending_.clear();
  pendingAt_ = 0;
  done_ = false;
  failure_.reset();
  deleted_.clear();
  open_.clear();
  collecting_ = false;
  clearRecord();
  inRecord_ = false;
  return true;
}

// Pulls tokens until a finished record has put bytes in pending_, then copies at most n of them.
// With 500 bytes pending and n at 200, three calls return 200, 200 and 100. The result is 0 at the
// end and -1 after a failure, so n must not be 0, which would look like the end.
long PubmedXmlSource::read(char* dst, std::size_t n) {
  while (pendingAt_ == pending_.size()) {
    pending_.clear();
    pendingAt_ = 0;
    // Reached only once pending_ is used up, so the records finished before a fault are handed out
    // ahead of the -1.
    if (done_) return failure_ || xml_->error() ? -1 : 0;
    try {
      if (!tokens_.step(*this)) {
        done_ = true;
        // The document ended, but the reader under it may have found its data
        // broken after it (a gzip stream's check at its end): that is the cause.
        if (const FatalError* under = xml_->failure()) failure_ = *under;
      }
    } catch (const FatalError& e) {
      // The records before the fault are handed out first; what the XML's reader
      // met (its gzip data broken, say) is the cause.
      done_ = true;
      // The reader's own failure takes precedence over the XML fault that followed from it. A
      // plain read error leaves failure_ unset; the test of error() above then yields the -1.
      if (const FatalError* under = xml_->failure()) {
        failure_ = *under;
      } else if (!xml_->error()) {
        failure_ = e;
      }
    }
  }
  const std::size_t take = std::min(n, pending_.size() - pendingAt_);
  std::memcpy(dst, pending_.data() + pendingAt_, take);
  pendingAt_ += take;
  return static_cast<long>(take);
}

void PubmedXmlSource::line(Slot slot, std::string_view tag, std::string_view value,
                           std::string_view more, std::string_view end) {
  // Dropping an empty value here lets the callers pass optional elements without a check of their
  // own.
  if (value.empty()) return;
  std::string& s = slots_[slot];
  s.append(tag);
  // Pads the tag to four columns, so "TI" gives "TI  - " before the value. The comparison keeps
  // the unsigned subtraction from wrapping on a longer tag. Text is appended to the slot, so
  // repeated elements keep their document order.
  s.append(tag.size() < 4 ? 4 - tag.size() : 0, ' ');
  s.append("- ");
  s.append(value);
  s.append(more);
  s.append(end);
  s.push_back('\n');
}

// Called after the element was pushed on open_, so collectDepth_ counts the element itself. With a
// title at depth 5, an inline element inside it opens depth 6; its end does not match, and its
// text stays part of the title.
void PubmedXmlSource::collect() {
  collecting_ = true;
  collectDepth_ = open_.size();
  text_.clear();
}

// The text collected, its runs of white space made single spaces, trimmed.
std::string_view PubmedXmlSource::value() {
  // Most values are single-spaced already: they are taken as they are.
  const char* p = text_.data();
  const std::size_t n = text_.size();
  // For an empty text the first test settles it before p[0] or p[n - 1] is looked at. A plain text
  // is known not to end in a space, so p[i + 1] below stays within it.
  bool plain = n == 0 || (!isXmlSpace(p[0]) && !isXmlSpace(p[n - 1]));
  for (std::size_t i = 0; plain && i < n; ++i) {
    const char c = p[i];
    if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && p[i + 1] == ' ')) plain = false;
  }
  // The view points into text_, or into value_ further down, and is good only until the next value
  // is collected; callers copy what they keep.
  if (plain) return text_;
  value_.resize(n);
  char* out = value_.data();
  std::size_t len = 0;
  bool space = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (isXmlSpace(c)) {
      // A space is only noted here and written when another character follows, which drops it at
      // both ends: "  a \n b " becomes "a b".
      space = len > 0;
      continue;
    }
    if (space) out[len++] = ' ';
    space = false;
    out[len++] = c;
  }
  value_.resize(len);
  return value_;
}

// Clears what belongs to the record as a whole. It runs at a record's start and again at its end,
// so no line or source part can pass into the next record.
void PubmedXmlSource::clearRecord() {
  for (std::string& s : slots_) s.clear();
  havePmid_ = false;
  for (std::string* s : {&ta_, &dp_, &vi_, &ip_, &pg_, &doi_, &abstract_}) s->clear();
}

std::string PubmedXmlSource::dateText(bool withTime) const {
  // YYYY/MM/DD HH:MM, as the history dates are written.
  std::string s = date_[kY] + "/" + twoDigits(monthNumber(date_[kM])) + "/" + twoDigits(date_[kD]);
  // "2020", "Mar", "5", "7" and "3" give "2020/03/05 07:03". Missing parts other than the year
  // become "00"; the caller has checked that there is a year.
  if (withTime) s += " " + twoDigits(date_[kH]) + ":" + twoDigits(date_[kMin]);
  return s;
}

void PubmedXmlSource::startElement(std::string_view name, const XmlAttribute* attrs,
                                   std::size_t count) {
  const Code code = codeOf(name);
  // Pushed before any return below, because endElement pops once for each element, ignored or not.
  open_.push_back(code);
  if (collecting_) return;  // inline markup inside a value
  const Code parent = open_.size() >= 2 ? static_cast<Code>(open_[open_.size() - 2]) : kOther;
  // Nothing inside the references an article cites, or the comments on it, is
  // the article's own.
  for (const std::uint8_t c : open_) {
    // Looks at the whole stack, since the list may be several levels up. Nothing is collected
    // below it, so the elements there reach endElement with an empty value.
    if (c == kReferenceList || c == kCommentsCorrectionsList) return;
  }
  switch (code) {
    case kPubmedArticle:
    case kPubmedBookArticle:
      clearRecord();
      inRecord_ = true;
      return;
    case kMedlineCitation:
      line(kOwn, "OWN", attribute(attrs, count, "Owner"));
      line(kStat, "STAT", attribute(attrs, count, "Status"));
      return;
    case kPMID:
      version_ = attribute(attrs, count, "Version");
      collect();
      return;
    case kDateCompleted:
    case kDateRevised:
    case kPubDate:
    case kArticleDate:
    case kPubMedPubDate:
      // The dates share one set of parts. Clearing it at each start keeps a day or month that this
      // date lacks from being taken over from the date before.
      for (std::string& d : date_) d.clear();
      dateKind_ = code == kArticleDate     ? attribute(attrs, count, "DateType")
                  : code == kPubMedPubDate ? attribute(attrs, count, "PubStatus")
                                           : std::string_view();
      return;
    case kAuthorList:
      // Holds for the authors up to the next AuthorList, whose start sets it again; a list without
      // a Type counts as authors.
      editors_ = attribute(attrs, count, "Type") == "editors";
      return;
    case kAuthor:
      for (std::string* s : {&last_, &fore_, &initials_, &suffix_, &collective_, &auid_, &ad_}) {
        s->clear();
      }
      return;
    case kGrant:
      for (std::string& g : grant_) g.clear();
      return;
    case kChemical:
      chemNumber_.clear();
      chemName_.clear();
      return;
    case kMeshHeading:
      mesh_.clear();
      return;
    case kKeywordList:
      // Goes to the same slot as the keywords, so the owner's line stands before those of its
      // list.
      line(kOt, "OTO", attribute(attrs, count, "Owner"));
      return;
    case kISSN:
    case kAbstractText:
    case kELocationID:
    case kArticleId:
    case kIdentifier:
      // One field serves five elements. That works because no start element is acted on while a
      // value is collected, so the attribute is still this element's own when endElement reads it.
      attrA_ = attribute(attrs, count,
                         code == kISSN           ? "IssnType"
                         : code == kAbstractText ? "Label"
                         : code == kELocationID  ? "EIdType"
                         : code == kArticleId    ? "IdType"
                                                 : "Source");
      collect();
      return;
    case kDescriptorName:
    case kQualifierName:
      major_ = attribute(attrs, count, "MajorTopicYN") == "Y";
      collect();
      return;
    // These need their text alone. An element missing here and above would reach its case in
    // endElement with an empty value, so a new one needs its code, its name in kNames, a start
    // case and an end case.
    case kYear:
    case kMonth:
    case kDay:
    case kHour:
    case kMinute:
    case kSeason:
    case kMedlineDate:
    case kVolume:
    case kIssue:
    case kTitle:
    case kArticleTitle:
    case kVernacularTitle:
    case kMedlinePgn:
    case kCopyrightInformation:
    case kLastName:
    case kForeName:
    case kInitials:
    case kSuffix:
    case kCollectiveName:
    case kAffiliation:
    case kLanguage:
    case kGrantID:
    case kAcronym:
    case kAgency:
    case kCountry:
    case kPublicationType:
    case kMedlineTA:
    case kNlmUniqueID:
    case kISSNLinking:
    case kRegistryNumber:
    case kNameOfSubstance:
    case kCitationSubset:
    case kKeyword:
    case kGeneralNote:
    case kPublicationStatus:
    case kBookTitle:
    case kPublisherName:
    case kPublisherLocation:
      collect();
      return;
    default:
      static_cast<void>(parent);
      return;
  }
}

void PubmedXmlSource::text(std::string_view piece) {
  if (collecting_) text_.append(piece);
}

void PubmedXmlSource::endElement(std::string_view) {
  // Relies on a start having been reported for each end; an empty open_ has no back().
  const Code code = static_cast<Code>(open_.back());
  const Code parent = open_.size() >= 2 ? static_cast<Code>(open_[open_.size() - 2]) : kOther;
  const Code grand = open_.size() >= 3 ? static_cast<Code>(open_[open_.size() - 3]) : kOther;
  // Must be worked out before the pop, as collectDepth_ includes the element that now ends.
  const bool valueEnds = collecting_ && open_.size() == collectDepth_;
  open_.pop_back();
  if (collecting_ && !valueEnds) return;  // inline markup ends
  collecting_ = false;
  // Nothing in the cases below touches text_ or value_, so v stays good throughout the switch.
  const std::string_view v = valueEnds ? value() : std::string_view();
  switch (code) {
    case kPMID:
      if (parent == kDeleteCitation) {
        // A deletion makes no line: it is kept apart as PMID and version, "123.1" when the element
        // gives no version.
        deleted_.push_back(std::string(v) + "." + (version_.empty() ? "1" : version_));
      } else if ((parent == kMedlineCitation || parent == kBookDocument) && !havePmid_) {
        // Only the first PMID directly inside the citation is the record's. The flag also tells
        // endRecord that the record may be written.
        havePmid_ = true;
        line(kPmid, "PMID", v);
      }
      return;
    case kYear:
      date_[kY] = v;
      return;
    case kMonth:
      date_[kM] = v;
      return;
    case kDay:
      date_[kD] = v;
      return;
    case kHour:
      date_[kH] = v;
      return;
    case kMinute:
      date_[kMin] = v;
      return;
    case kSeason:
      date_[kSeasonPart] = v;
      return;
    case kMedlineDate:
      date_[kMedlinePart] = v;
      return;
    case kDateCompleted:
    case kDateRevised: {
      const std::string d = date_[kY] + twoDigits(monthNumber(date_[kM])) + twoDigits(date_[kD]);
      // "2020", "3" and "5" give "20200305". Without a year the line is left out, since the
      // padding alone would still give "0000".
      if (!date_[kY].empty())
        line(code == kDateCompleted ? kDcom : kLr, code == kDateCompleted ? "DCOM" : "LR", d);
      return;
    }
    case kPubDate: {
      // A MedlineDate is free text and replaces the separate parts. Otherwise "2020", "09" and "5"
      // give "2020 Sep 5", with the day not padded.
      std::string d = date_[kMedlinePart];
      if (d.empty()) {
        d = date_[kY];
        if (!date_[kSeasonPart].empty()) d += " " + date_[kSeasonPart];
        if (!date_[kM].empty()) d += " " + std::string(monthName(date_[kM]));
        if (!date_[kD].empty()) d += " " + date_[kD];
      }
      // The first date that is not empty wins, and dp_ keeps it for the source line.
      if (dp_.empty()) {
        dp_ = d;
        line(kDp, "DP", d);
      }
      return;
    }
    case kArticleDate:
      if (dateKind_ == "Electronic" && !date_[kY].empty()) {
        line(kDep, "DEP", date_[kY] + twoDigits(monthNumber(date_[kM])) + twoDigits(date_[kD]));
      }
      return;
    case kPubMedPubDate: {
      if (date_[kY].empty()) return;
      const std::string d = dateText(true);
      if (dateKind_ == "pubmed") line(kEdat, "EDAT", d);
      if (dateKind_ == "medline") line(kMhda, "MHDA", d);
      if (dateKind_ == "entrez") line(kCrdt, "CRDT", d);
      // Each history date gets this line, whatever its status; the three statuses above get one of
      // their own besides.
      line(kPhst, "PHST", d + " [" + dateKind_ + "]");
      return;
    }
    case kISSN:
      // The opening bracket goes in front of the attribute so that line can join the pieces: a
      // type of "Print" ends the line in " (Print)".
      attrA_.insert(0, " (");
      line(kIs, "IS", v, attrA_, ")");
      return;
    case kISSNLinking:
      line(kIsLinking, "IS", v, " (Linking)");
      return;
    case kVolume:
      // A Volume elsewhere, a book's for example, is not the journal's and is ignored. vi_ keeps a
      // copy for the source line.
      if (parent == kJournalIssue) {
        vi_ = v;
        line(kVi, "VI", v);
      }
      return;
    case kIssue:
      if (parent == kJournalIssue) {
        ip_ = v;
        line(kIp, "IP", v);
      }
      return;
    case kTitle:
      if (parent == kJournal) line(kJt, "JT", v);
      return;
    case kArticleTitle:
      if (parent == kArticle || parent == kBookDocument) line(kTi, "TI", v);
      return;
    case kVernacularTitle:
      line(kTi, "TT", v);
      return;
    case kBookTitle:
      if (parent == kBook) line(kBti, "BTI", v);
      return;
    case kPublisherName:
      line(kPb, "PB", v);
      return;
    case kPublisherLocation:
      line(kPl, "PL", v);
      return;
    case kMedlinePgn:
      if (pg_.empty()) pg_ = v;
      line(kPg, "PG", v);
      return;
    case kELocationID:
      // Compared before the insert below changes attrA_. The first DOI in the record is kept,
      // whether it comes from here or from an ArticleId.
      if (attrA_ == "doi" && doi_.empty()) doi_ = v;
      attrA_.insert(0, " [");
      line(kLid, "LID", v, attrA_, "]");
      return;
    case kAbstractText:
      if (parent != kAbstract || v.empty()) return;
      // Sections become one line: "AIM" with "x" and "RESULT" with "y" give "AIM: x RESULT: y". It
      // is written only when the Abstract ends.
      if (!abstract_.empty()) abstract_.push_back(' ');
      if (!attrA_.empty()) abstract_.append(attrA_).append(": ");
      abstract_.append(v);
      return;
    case kAbstract:
      line(kAb, "AB", abstract_);
      abstract_.clear();
      return;
    case kCopyrightInformation:
      if (parent == kAbstract) line(kCi, "CI", v);
      return;
    case kLastName:
      last_ = v;
      return;
    case kForeName:
      fore_ = v;
      return;
    case kInitials:
      initials_ = v;
      return;
    case kSuffix:
      suffix_ = v;
      return;
    case kCollectiveName:
      collective_ = v;
      return;
    case kIdentifier:
      if (parent == kAuthor && attrA_ == "ORCID" && !v.empty()) {
        // Kept as a finished line in auid_, because the author's names must precede it and are
        // written only at the Author's end. Affiliations wait in ad_ for the same reason.
        auid_.append("AUID- ORCID: ").append(v).push_back('\n');
      }
      return;
    case kAffiliation:
      if (parent == kAffiliationInfo && grand == kAuthor && !v.empty()) {
        ad_.append("AD  - ").append(v).push_back('\n');
      }
      return;
    case kAuthor: {
      // Needs the direct parent to be an author list, and leaves out the editors of a book.
      if (parent != kAuthorList || editors_) return;
      std::string& s = slots_[kAuthors];
      // A collective name goes before a personal one, and an author with neither gets no lines,
      // not even for affiliations. "Doe", "Jane", "J" and "Jr" give FAU "Doe, Jane Jr" and AU "Doe
      // J Jr".
      if (!collective_.empty()) {
        line(kAuthors, "CN", collective_);
      } else if (!last_.empty()) {
        std::string full = last_;
        if (!fore_.empty()) full += ", " + fore_;
        if (!suffix_.empty()) full += " " + suffix_;
        line(kAuthors, "FAU", full);
        std::string au = last_;
        if (!initials_.empty()) au += " " + initials_;
        if (!suffix_.empty()) au += " " + suffix_;
        line(kAuthors, "AU", au);
      } else {
        return;
      }
      // s is the slot that line has just appended to, so the identifiers and affiliations land
      // directly under this author's names.
      s.append(auid_);
      s.append(ad_);
      return;
    }
    case kLanguage:
      if (parent == kArticle || parent == kBookDocument) line(kLa, "LA", v);
      return;
    case kGrantID:
      grant_[0] = v;
      return;
    case kAcronym:
      grant_[1] = v;
      return;
    case kAgency:
      grant_[2] = v;
      return;
    case kCountry:
      // The same element name serves a grant's country and the journal's place of publication; the
      // parent tells which.
      if (parent == kGrant) grant_[3] = v;
      if (parent == kMedlineJournalInfo) line(kPl, "PL", v);
      return;
    case kGrant: {
      std::string g;
      for (const std::string& part : grant_) {
        // Empty parts leave no double slash: "X1", no acronym, "Agency" and "Country" give
        // "X1/Agency/Country".
        if (part.empty()) continue;
        if (!g.empty()) g.push_back('/');
        g += part;
      }
      line(kGr, "GR", g);
      return;
    }
    case kPublicationType:
      line(kPt, "PT", v);
      return;
    case kMedlineTA:
      ta_ = v;
      line(kTa, "TA", v);
      return;
    case kNlmUniqueID:
      line(kJid, "JID", v);
      return;
    case kRegistryNumber:
      chemNumber_ = v;
      return;
    case kNameOfSubstance:
      chemName_ = v;
      return;
    case kChemical:
      chemName_.insert(0, " (");
      // The number is the line's value, so a substance without one gives no line even when it has
      // a name.
      line(kRn, "RN", chemNumber_, chemName_, ")");
      return;
    case kCitationSubset:
      line(kSb, "SB", v);
      return;
    case kDescriptorName:
      mesh_.assign(major_ ? "*" : "").append(v);
      return;
    case kQualifierName:
      mesh_.append(major_ ? "/*" : "/").append(v);
      return;
    case kMeshHeading:
      line(kMh, "MH", mesh_);
      return;
    case kKeyword:
      line(kOt, "OT", v);
      return;
    case kGeneralNote:
      line(kGn, "GN", v);
      return;
    case kPublicationStatus:
      line(kPst, "PST", v);
      return;
    case kArticleId:
      // The list's own parent matters as well: identifiers of cited articles sit in lists of the
      // same name.
      if (parent != kArticleIdList ||
          (grand != kPubmedData && grand != kPubmedBookData && grand != kBookDocument)) {
        return;
      }
      // The PMID has its own line already, so it is not repeated among the identifiers.
      if (attrA_ == "pubmed" || v.empty()) return;
      if (attrA_ == "pmc") {
        line(kPmc, "PMC", v);
      } else if (attrA_ == "mid") {
        line(kMid, "MID", v);
      } else {
        if (attrA_ == "doi" && doi_.empty()) doi_ = v;
        attrA_.insert(0, " [");
        line(kAid, "AID", v, attrA_, "]");
      }
      return;
    case kPubmedArticle:
    case kPubmedBookArticle:
      endRecord();
      return;
    default:
      return;
  }
}

// The record's lines, in order, then a blank line; the source line made of the
// journal, the date, the volume, issue and pages, and the DOI.
void PubmedXmlSource::endRecord() {
  inRecord_ = false;
  // A record without a PMID is dropped whole: nothing of it reaches pending_.
  if (!havePmid_) {
    clearRecord();
    return;
  }
  // Without the journal's short title there is no source line. With "J Test", "2020 Sep", "5", "2"
  // and "1-9" it reads "J Test. 2020 Sep;5(2):1-9." and the DOI follows if there is one.
  if (!ta_.empty()) {
    std::string so = ta_ + ". " + dp_;
    if (!vi_.empty()) so += ";" + vi_;
    if (!ip_.empty()) so += "(" + ip_ + ")";
    if (!pg_.empty()) so += ":" + pg_;
    so += ".";
    if (!doi_.empty()) so += " doi: " + doi_ + ".";
    line(kSo, "SO", so);
  }
  // Runs after the source line is in its slot. The index order of slots_ fixes the order of the
  // tags in the output.
  for (std::string& s : slots_) pending_.append(s);
  pending_.push_back('\n');
  clearRecord();
}

}  // namespace kirolane
