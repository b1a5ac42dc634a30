#include "run/notice.h"

#include "platform/dos_text.h"

namespace kirolane {

namespace {

void writeReport(const NoticeRegistry& log) {
  if (log.any != 'Y') return;
  DosWriter& out = conOut();
  out.put(
      "\nThe following notices were generated during                       \nprogram execution:");
  for (int code = 1; code <= kNoticeCodeMax; ++code) {
    if (log.flag[static_cast<std::size_t>(code)] != 'Y') continue;
    out.put("\n  notice code: ");
    out.putInt(code, 2);
    out.put(" -- ");
    out.put(log.message[static_cast<std::size_t>(code)]);
  }
}

}  // namespace

int Notice(NoticeRegistry& log, std::string_view message, int code) {
  if (code == kNoticeReport) {
    writeReport(log);
  } else if (code >= 1 && code <= kNoticeCodeMax) {
    const std::size_t c = static_cast<std::size_t>(code);
    if (log.flag[c] != 'Y') {
      // The message is one of the program's own texts: kept as a view, it needs no
      // copy (and so no memory) of its own.
      log.message[c] = message;
      log.flag[c] = 'Y';
    }
  } else {
    fatalError(kBadNoticeCode);
  }
  log.any = 'Y';
  return 0;
}

void mergeNotices(NoticeRegistry& log, const NoticeRegistry& other) {
  for (std::size_t c = 1; c <= static_cast<std::size_t>(kNoticeCodeMax); ++c) {
    if (other.flag[c] == 'Y') Notice(log, other.message[c], static_cast<int>(c));
  }
  if (other.any == 'Y') log.any = 'Y';
}

int statusOfNotices(const NoticeRegistry& log) {
  for (const int code : {kNoticeTranslation, kNoticeTooManyRefs, kNoticeReadError}) {
    if (log.flag[static_cast<std::size_t>(code)] == 'Y') return kExitStoppedEarly;
  }
  return kExitDone;
}

}  // namespace kirolane
