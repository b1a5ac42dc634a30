// kirolane as a library: MEDLINE and PubMed tagged text translated with an ID
// table into references, handed to a sink.
//
//   const kirolane::Table table = *kirolane::Table::builtin("pubmed");
//   kirolane::Source in = kirolane::Source::path("pubmed-export.txt");
//   std::string csv;
//   kirolane::TextSink out(&csv);          // or a RecordSink: the references as values
//   const kirolane::Outcome r = kirolane::translate(table, in, out);
//   // r.references, r.notices, r.status (0, 40, or r.failure's)
//
// A translation writes nothing on the console and keeps all its state in itself:
// translations on several threads at once share nothing but the tables they are
// handed (each into a sink of its own).
#ifndef KIROLANE_KIROLANE_H_
#define KIROLANE_KIROLANE_H_

#include <optional>
#include <string>
#include <vector>

#include "kirolane/error.h"
#include "kirolane/sink.h"
#include "kirolane/source.h"
#include "kirolane/table.h"

namespace kirolane {

/// The character set an input is written in; it is converted to UTF-8 as read.
enum class InputEncoding { kUtf8, kLatin1, kCp1252, kCp437, kCp850 };

/// What an input is read as: MEDLINE or PubMed tagged text, PubMed XML (each
/// PubmedArticle as the tagged text PubMed writes for it), or either as its
/// first bytes say. Gzip data are inflated as read, whatever they hold.
enum class InputKind { kTaggedText, kPubmedXml, kAuto };

/// What a user asks of a translation beyond its table.
struct Options {
  bool keepQuotes = false;  // '"' kept (written '""' in csv), not made an apostrophe;
                            // always with a PubMed table, and in values and JSON Lines
  InputEncoding encoding = InputEncoding::kUtf8;
  bool unique = false;  // a reference whose record-start ID came before is left out
  InputKind input = InputKind::kTaggedText;
  bool header = false;  // a TextSink's csv or tsv output begins with the column names
};

/// A condition met that did not stop the translation.
struct NoticeValue {
  int code = 0;      // 1 to 20, as the program's notice report numbers them
  std::string text;  // its text; notice 3's names the IDs it dropped
  int count = 1;     // notice 3: how many different IDs it dropped; else 1

  bool operator==(const NoticeValue&) const = default;
};

/// What came of a translation.
struct Outcome {
  int references = 0;  // references started
  int duplicates = 0;  // of them, left out by Options::unique
  int status = 0;      // 0, 40 (stopped before the end of the input), or the failure's
  std::vector<NoticeValue> notices;  // in the order of their codes
  std::optional<Failure> failure;    // the fatal error that ended it, if any
};

/// Translates `in` with `table` into `out`. What was written before a failure
/// stays written.
Outcome translate(const Table& table, Source& in, TextSink& out, const Options& options = {});
/// Translates `in` with `table`, handing each reference to `out` as values.
Outcome translate(const Table& table, Source& in, RecordSink& out, const Options& options = {});

/// The same with the built-in table the input chooses, as the command line takes
/// one when given none: a PubMed export (its first tag line "PMID- " or "PMC - ")
/// the PubMed table, any other input the eleven-field one. A RecordSink learns
/// which from the columns it is handed.
Outcome translate(Source& in, TextSink& out, const Options& options = {});
Outcome translate(Source& in, RecordSink& out, const Options& options = {});

/// The same handing the references to `out` in batches: the values a RecordSink
/// would be handed, in the same order.
Outcome translate(const Table& table, Source& in, BatchSink& out, const Options& options = {});
Outcome translate(Source& in, BatchSink& out, const Options& options = {});

}  // namespace kirolane

#endif  // KIROLANE_KIROLANE_H_
