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

Translated translate(const IdTable& table, DosReader& in, DosWriter& out,
                     const TranslateOptions& options) {
  Translated r;
  // The translation's set-up allocates nothing: what can fail comes after it.
  Translation t(table, quotesFor(options.keepQuotes, table, options.format), options.format);
  t.nameUnknownIds = options.nameUnknownIds;
  t.sayNotUtf8 = options.sayNotUtf8;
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
    if (in.encoding() != options.encoding) in.decodeFrom(options.encoding);
    if (options.bom) out.putBytes(kUtf8ByteOrderMark);
    // The format's writer, picked once: every reference goes to it (or to the
    // caller's taker of values).
    FormatWriter writer(options.format, out,
                        quotesFor(options.keepQuotes, table, OutputFormat::kCsv));
    t.sink = options.taker != nullptr ? options.taker : &writer.writer();
    if (options.header) writer.writer().header(table, t.quotes);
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
