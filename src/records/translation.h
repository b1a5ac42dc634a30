// One input's translation: everything the record handling and the main loop need
// to translate one input, in one object that is handed down to every step. The
// table it reads is built before and held by const reference; the rest is this
// translation's own: the line rules, the split line, the previous ID, the ref
// array, the notice registry and the progress numbers held back. Nothing of it is
// shared: each thread of -j makes its own objects.
//
// Layer: records, above config. Owns no shared state. Ends with no fatal status.
#ifndef KIROLANE_RECORDS_TRANSLATION_H_
#define KIROLANE_RECORDS_TRANSLATION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/output_format.h"
#include "base/program_limits.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"

namespace kirolane {

struct IdTable;
class IdSet;
class LatestFilter;
class DosReader;
class RefSink;

/// The notice registry: for each code 1 to 20 a flag ('Y' once raised) and the
/// first message raised under it (one of the program's own texts, which live as
/// long as the program); `any` is 'Y' after the first notice.
struct NoticeRegistry {
  std::array<char, kNoticeCodeMax + 1> flag{};
  std::array<std::string_view, kNoticeCodeMax + 1> message{};
  char any = 'N';
  // The IDs of the tag lines dropped under notice 3, each once, in the order first
  // met, as IdKeyIndex keys them: kept only by a translation that names them.
  std::vector<std::uint32_t> unknownIds;
};

/// Progress numbers held back while the output writes a block behind: first and
/// last (0 for none), and the block they wait for (see run/translate.cpp).
struct HeldProgress {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::uint64_t block = 0;  // DosWriter::blocksBehind() when the first was held
};

struct Translation {
  /// A translation of one input with `table` into `format`, its double quotes
  /// taken as `quotes` says. `table` must outlive it.
  Translation(const IdTable& table, Quotes quotes, OutputFormat format);
  /// The same into the program's comma-delimited lines.
  Translation(const IdTable& table, Quotes quotes);

  const IdTable& table;
  const Quotes quotes;
  const OutputFormat format;
  const std::size_t readMax;  // the longest read of a line (lineReadMax)
  const RefIdKey refKey;      // the record-start ID as isNewRefOf compares it
  SplitLine splitLine{};      // the line being handled; keeps the last tag line
  PrevId prevId;              // the ID of the line examined before
  RefArray ref;               // the reference being gathered
  // The main loop gathers each reference as spans of the reader's buffer (see
  // RefArray::spanning): set by the loop, for a run that spansFit.
  bool spans = false;
  // With a PubMed table, the reader of the input: AppdLnToRef takes the
  // continuation lines that follow a field's line from its buffer, a run at a
  // time. Set by the main loop; null: every line comes through the loop.
  DosReader* runs = nullptr;
  NoticeRegistry notices;
  HeldProgress held;
  bool nameUnknownIds = false;      // keep the IDs behind notice 3 (notices.unknownIds)
  std::uint32_t lastFormatTag = 0;  // the key of the last tag of the format dropped
  // --unique: the record-start IDs written so far (null: every reference is
  // written); whether the reference being gathered is left out, and how many were.
  IdSet* unique = nullptr;
  FieldValue uniqueValue;  // a record-start value whose quotes became apostrophes
  bool dropRef = false;
  int duplicates = 0;
  std::vector<std::uint64_t>* droppedAt = nullptr;  // see TranslateOptions::droppedAt
  std::string* droppedIds = nullptr;                // see TranslateOptions::droppedIds
  IdSet* keptIds = nullptr;                         // see TranslateOptions::keptIds
  // PubMed table: a PMC line held (leadingLine, its bytes) until the next line
  // says whose it is (see run/translate.cpp). Keeps its buffer.
  bool leadingHeld = false;
  std::string leadingLine;
  // --latest: what becomes of each reference (null: every one is written), and
  // how many were left out for a later form and for a deletion.
  LatestFilter* latest = nullptr;
  int replaced = 0;
  int deleted = 0;
  bool replacedBytes = false;  // JSON Lines, RIS: bytes not in UTF-8 were written as U+FFFD
  // Where each complete reference goes (WriteRecToFile): the writer of the run's
  // format, or a taker of its values. Set before the first reference.
  RefSink* sink = nullptr;
  // csv, tsv: an input that holds bytes not in UTF-8 raises notice 12 (the run's
  // console form decides; a PubMed table raises it in any form).
  bool sayNotUtf8 = true;
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_TRANSLATION_H_
