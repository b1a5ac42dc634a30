/*
 * Builds a translation's state, working out its quote rule, read limit and reference key from the
 * table and settings.
 */
#include "records/translation.h"

#include "config/id_table.h"

namespace kirolane {

// One condition is enough to keep quotes: a PubMed table keeps them even for kCsv with keepQuotes
// false, where an old table gets apostrophes.
Quotes quotesFor(bool keepQuotes, const IdTable& table, OutputFormat format) {
  const bool keep =
      keepQuotes || table.pubmed || format == OutputFormat::kJsonl || format == OutputFormat::kRis;
  return keep ? Quotes::kKeep : Quotes::kToApostrophe;
}

Translation::Translation(const IdTable& t, const TranslationSettings& s)
    : table(t),
      settings(s),
      quotes(quotesFor(s.keepQuotes, t, s.format)),
      format(s.format),
      readMax(lineReadMax(t)),
      refKey(refIdKey(t)) {
  ref.recordPieces = format == OutputFormat::kJsonl || format == OutputFormat::kRis;
}

// Takes `q` as given, so a PubMed table does not force kKeep here.
Translation::Translation(const IdTable& t, Quotes q)
    : table(t),
      settings(),
      quotes(q),
      format(OutputFormat::kCsv),
      readMax(lineReadMax(t)),
      refKey(refIdKey(t)) {}

}  // namespace kirolane
