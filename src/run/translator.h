// The library's own entry: the program as run from the command line, and the
// translation of one input with a table into a writer. The threads of -j, the
// browser page, the fuzz targets and the benchmarks call it below the public API
// (include/kirolane/) because they need what that leaves out: the progress, -j's
// shared set of IDs and dropped offsets, readers and writers of their own.
//
//   IdTable table = *builtinTable("pubmed");    // or tableFromConfig(bytes)
//   DosReader in(bytes);                         // a descriptor, memory, a source
//   std::string csv;
//   DosWriter out(&csv);                         // a descriptor, or a string
//   const Translated r = translateReader(table, in, out, TranslateOptions{});
//   // r.count references, r.notices, r.status (0, 40, or a fatal error's)
//
// Every call makes its own translation state: calls on several threads at once
// share nothing but the tables they are handed (read only) and the console.
#ifndef KIROLANE_RUN_TRANSLATOR_H_
#define KIROLANE_RUN_TRANSLATOR_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/output_format.h"
#include "config/id_table.h"
#include "platform/line_reader.h"
#include "platform/text_writer.h"
#include "records/translation.h"

namespace kirolane {

/// The table a configuration file with these bytes gives (as kirolane.cfg would).
/// Fatal "readCfgFile" / "Memory Allocation Error" / 120.
IdTable tableFromConfig(std::string_view bytes);

class ProgressLine;
class IdSet;
class LatestForms;
class RefSink;

/// What a translation is asked to do beyond its table: the run's settings, whole,
/// and what this call brings of its own (its progress, the run's sets of IDs).
struct TranslateOptions {
  TranslationSettings settings;
  // The output begins here: the byte-order mark and the header that the settings
  // ask for go first (false: the caller wrote them, or writes none).
  bool startsOutput = true;
  bool progress = false;         // the progress on the console
  std::int64_t countBefore = 0;  // where the progress count stands (earlier inputs)
  // Not null: the progress is this line (run/console_report.h), not the numbers;
  // the bytes read of the earlier inputs are `bytesBefore`.
  ProgressLine* progressLine = nullptr;
  std::uint64_t bytesBefore = 0;
  // Not null (--unique): a reference whose record-start value is in the set is
  // left out, and the value of each one written is added.
  IdSet* unique = nullptr;
  // Not null, with `unique`: the output offset of each reference left out (where
  // it would have started), in order.
  std::vector<std::uint64_t>* droppedAt = nullptr;
  // Not null, with `unique` (--duplicates): the record-start value of each
  // reference left out is appended, and a line feed after it.
  std::string* droppedIds = nullptr;
  // Not null, with `unique` (--duplicates): the record-start value of each
  // reference written is added.
  IdSet* keptIds = nullptr;
  // Not null (--latest): a reference is written only when it is the last form of
  // its PMID in the run, this input being input `latestInput` of `latest`; the
  // output offset of each one left out goes to `droppedAt` (when not null).
  const LatestForms* latest = nullptr;
  std::size_t latestInput = 0;
  // Not null, with OutputFormat::kJsonl: each reference goes to it in place of
  // the format's writer (records/ref_sink.h), and `out` takes only the
  // byte-order mark and header.
  RefSink* taker = nullptr;
};

/// What came of a translation.
struct Translated {
  int count = 0;                    // references started
  int duplicates = 0;               // of them, left out by TranslateOptions::unique
  int replaced = 0;                 // left out by TranslateOptions::latest: a later form
  int deleted = 0;                  // and a deletion
  NoticeRegistry notices;           // the input's notices (not yet reported)
  int status = 0;                   // 0, 40 (stopped early), or the fatal error's
  std::optional<FatalError> fatal;  // the fatal error that ended it, if any
};

/// Translates `in` into `out` with `table` (which must outlive the call): the
/// byte-order mark and the header when asked (TranslateOptions::startsOutput),
/// then one line per reference.
/// `out` stays open and keeps what was written before a fatal error; nothing is reported on the
/// console but the progress numbers asked for. A failed allocation is the fatal error "main" /
/// "Memory Allocation Error" / 120 unless a routine reported it itself.
Translated translateReader(const IdTable& table, DosReader& in, DosWriter& out,
                           const TranslateOptions& options);

/// Points the console (the prompts' answers, and what the program shows on
/// standard output and standard error) at `in`, `out` and `err` instead, so that
/// an embedding reads what a run shows; nullptr restores the real streams.
void useConsole(DosReader* in, DosWriter* out, DosWriter* err);

/// The whole program as run from the command line (argv[0] is its name): the
/// options, the table, the file names (asked for in the classic form), the
/// translation, its notices and summary; a fatal error reported. Returns the exit
/// status. Standard output is flushed.
int runMain(int argc, const char* const* argv);

}  // namespace kirolane

#endif  // KIROLANE_RUN_TRANSLATOR_H_
