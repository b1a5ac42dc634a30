#include "run/translator.h"

#include <new>
#include <optional>
#include <utility>

#include "base/reports.h"
#include "output/format_writer.h"
#include "platform/console.h"
#include "records/latest_forms.h"
#include "records/ref_array.h"
#include "run/notice.h"
#include "run/translate.h"

namespace kirolane {

IdTable tableFromConfig(std::string_view bytes) {
  try {
    DosReader in(bytes);
    return readCfgFile(in);
  } catch (const std::bad_alloc&) {
    fatalError(kCfgNoMemory);
  }
}

void useConsole(DosReader* in, DosWriter* out, DosWriter* err) { redirectConsole(in, out, err); }

Translated translateReader(const IdTable& table, DosReader& in, DosWriter& out,
                           const TranslateOptions& options) {
  Translated r;
  const TranslationSettings& settings = options.settings;
  // The translation's set-up allocates nothing: what can fail comes after it.
  Translation t(table, settings);
  t.unique = options.unique;
  t.droppedAt = options.droppedAt;
  t.droppedIds = options.droppedIds;
  t.keptIds = options.keptIds;
  std::optional<LatestFilter> latest;
  try {
    if (options.latest != nullptr) {
      latest.emplace(*options.latest, options.latestInput);
      t.latest = &*latest;
    }
    // The run sets its readers' character set when it opens them (its table
    // choice reads converted text); a reader of another caller gets it here.
    if (in.encoding() != settings.encoding) in.decodeFrom(settings.encoding);
    if (options.startsOutput && settings.bom) out.putBytes(kUtf8ByteOrderMark);
    // The format's writer, picked once: every reference goes to it (or to the
    // caller's taker of values). A column name is taken as the header row takes it.
    FormatWriter writer(settings.format, out,
                        quotesFor(settings.keepQuotes, table, OutputFormat::kCsv));
    t.sink = options.taker != nullptr ? options.taker : &writer.writer();
    if (options.startsOutput && settings.header) writer.writer().header(table, t.quotes);
    translateInput(
        t, in, out,
        Progress{options.progress, options.countBefore, options.progressLine, options.bytesBefore},
        &r.count);
  } catch (const FatalError& e) {
    r.fatal = e;
  } catch (const std::bad_alloc&) {
    r.fatal = kMainNoMemory;
  }
  r.notices = std::move(t.notices);
  r.duplicates = t.duplicates;
  r.replaced = t.replaced;
  r.deleted = t.deleted;
  r.status = r.fatal ? r.fatal->status : statusOfNotices(r.notices);
  return r;
}

}  // namespace kirolane
