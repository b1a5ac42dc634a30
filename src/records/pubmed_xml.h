// PubMed XML (a PubmedArticleSet, as E-utilities efetch and the baseline and
// update files write it) read as the tagged text PubMed writes for the same
// records, so that a record gives the same row whichever form it came in.
//
// Each PubmedArticle and PubmedBookArticle becomes one reference: its fields as
// tagged lines (PMID, OWN, STAT, DCOM, LR, IS, VI, IP, DP, TI, PG, LID, AB, CI,
// FAU, AU, AUID, AD, CN, LA, GR, PT, DEP, PL, TA, JT, JID, RN, SB, MH, PMC, OTO,
// OT, GN, EDAT, MHDA, CRDT, PHST, AID, PST, SO, and for books BTI and PB), one
// line per item, each value on one line with its white space made single
// spaces, in the order PubMed writes them, and a blank line after the record.
// The text of inline markup (<i>, <sup>, MathML) is taken, the markup dropped.
// A DeleteCitation's PMIDs are no references: they are counted and kept.
//
// Layer: records, above platform (a DosReader source over a DosReader of the XML).
// Owns no state beyond each source's own. Fatal: the XML reader's (xml_tokens.h),
// reported once the references before the fault have been read.
#ifndef KIROLANE_RECORDS_PUBMED_XML_H_
#define KIROLANE_RECORDS_PUBMED_XML_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "platform/dos_text.h"
#include "records/xml_tokens.h"

namespace kirolane {

/// True when `head`, the first bytes of an input, starts as a PubMed XML file:
/// after a byte-order mark, white space, the XML declaration, comments,
/// processing instructions and a DOCTYPE, a `<PubmedArticleSet` start tag.
bool looksLikePubmedXml(std::string_view head);

/// The tagged text of the PubMed XML that `xml` reads, for a DosReader.
class PubmedXmlSource final : public DosReader::Source, private XmlHandler {
 public:
  /// `xml` must outlive the source.
  explicit PubmedXmlSource(DosReader& xml);

  long read(char* dst, std::size_t n) override;
  /// Rewinds the XML's reader and starts over.
  bool rewind() override;
  /// The fault that ended the XML (ill-formed, or its gzip data broken), once
  /// the tagged text of every record before it has been read; nullptr if none.
  const FatalError* failure() const override { return failure_ ? &*failure_ : nullptr; }
  /// The bytes read of the XML (compressed ones for gzip data), for the progress.
  long long bytesUnder() const override { return static_cast<long long>(xml_->bytesRead()); }

  /// The PMIDs of the DeleteCitation elements read so far, each with its
  /// version ("12345.1"; the version 1 where the XML gives none).
  const std::vector<std::string>& deleted() const { return deleted_; }

 private:
  // The groups of lines of a record, in the order they are written.
  enum Slot : std::size_t {
    kPmid,
    kOwn,
    kStat,
    kDcom,
    kLr,
    kIs,
    kIsLinking,
    kVi,
    kIp,
    kDp,
    kTi,
    kBti,
    kPg,
    kLid,
    kAb,
    kCi,
    kAuthors,
    kLa,
    kGr,
    kPt,
    kDep,
    kPl,
    kTa,
    kJt,
    kJid,
    kRn,
    kSb,
    kMh,
    kPmc,
    kMid,
    kOt,
    kGn,
    kEdat,
    kMhda,
    kCrdt,
    kPhst,
    kAid,
    kPst,
    kPb,
    kSo,
    kSlots
  };

  void startElement(std::string_view name, const XmlAttribute* attrs, std::size_t count) override;
  void endElement(std::string_view name) override;
  void text(std::string_view piece) override;

  // Adds the line "TAG - value more end" to `slot` (none for an empty value).
  void line(Slot slot, std::string_view tag, std::string_view value, std::string_view more = {},
            std::string_view end = {});
  void collect();
  std::string_view value();
  void endRecord();
  void clearRecord();
  std::string dateText(bool withTime) const;

  DosReader* xml_;
  XmlTokenizer tokens_;
  std::string pending_;  // tagged text not handed out yet
  std::size_t pendingAt_ = 0;
  bool done_ = false;
  std::optional<FatalError> failure_;
  std::vector<std::string> deleted_;

  // The open elements (a code each, see the .cpp) and the record being read.
  std::vector<std::uint8_t> open_;
  bool collecting_ = false;
  std::size_t collectDepth_ = 0;
  std::string text_;   // the text of the element being collected
  std::string value_;  // the same, its white space made single spaces
  std::array<std::string, kSlots> slots_;
  bool inRecord_ = false;
  bool havePmid_ = false;
  // Attributes of the open elements that the values need.
  std::string attrA_;  // IssnType, Label, EIdType, IdType, Source, PubStatus, DateType
  bool major_ = false;
  bool editors_ = false;
  std::string version_;
  // A date being read: year, month, day, hour, minute, season, MedlineDate.
  std::array<std::string, 7> date_;
  std::string dateKind_;
  // An author, a grant, a chemical, a MeSH heading, the abstract.
  std::string last_, fore_, initials_, suffix_, collective_, auid_, ad_;
  std::string grant_[4];
  std::string chemNumber_, chemName_;
  std::string mesh_;
  std::string abstract_;
  // What the source line (SO) is made of.
  std::string ta_, dp_, vi_, ip_, pg_, doi_;
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_PUBMED_XML_H_
