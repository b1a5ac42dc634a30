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
#include "platform/char_set.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"

namespace kirolane {

struct IdTable;
class IdSet;
class LatestFilter;
class DosReader;
class RefSink;

/// The notice registry: for each code 1 to 20 whether it was raised, and the
/// first message raised under it (one of the program's own texts, which live as
/// long as the program); `any` is set by the first call of Notice.
struct NoticeRegistry {
  std::array<bool, kNoticeCodeMax + 1> raised{};
  std::array<std::string_view, kNoticeCodeMax + 1> message{};
  bool any = false;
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

/// How every input of a run is translated, beyond its table: the user's choices,
/// made once by the run and handed down whole to each translation.
struct TranslationSettings {
  bool keepQuotes = false;                   // '"' kept, in csv written '""' (see quotesFor)
  OutputFormat format = OutputFormat::kCsv;  // the shape of the output's lines
  bool header = false;                       // a first line of column names
  bool bom = false;                          // a UTF-8 byte-order mark first of all
  Encoding encoding = Encoding::kUtf8;       // the inputs' character set, converted as read
  bool nameUnknownIds = false;               // keep the IDs behind notice 3 (notices.unknownIds)
  // csv, tsv: an input that holds bytes not in UTF-8 raises notice 12 (the run's
  // console form decides; a PubMed table raises it in any form).
  bool sayNotUtf8 = true;
};

/// How the text of an input translated with `table` into `format` is taken: a
/// double quote is kept (and in csv written as two) when asked for, always with a
/// PubMed table, whose text goes out as PubMed wrote it, and always in JSON Lines,
/// whose strings escape it, and in RIS, whose values need no escape; otherwise
/// made an apostrophe.
Quotes quotesFor(bool keepQuotes, const IdTable& table, OutputFormat format);

struct Translation {
  /// A translation of one input with `table` as `settings` say (the quotes of
  /// quotesFor). `table` must outlive it.
  Translation(const IdTable& table, const TranslationSettings& settings);
  /// A translation into the program's comma-delimited lines, its double quotes
  /// taken as `quotes` says.
  Translation(const IdTable& table, Quotes quotes);

  const IdTable& table;
  const TranslationSettings settings;
  const Quotes quotes;
  const OutputFormat format;  // settings.format, as the writers read it
  const std::size_t readMax;  // the longest read of a line (lineReadMax)
  const RefIdKey refKey;      // the record-start ID as startsNewRef compares it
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
};

}  // namespace kirolane

#endif  // KIROLANE_RECORDS_TRANSLATION_H_
