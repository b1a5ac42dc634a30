#include "run/notice.h"

#include <new>

#include "base/fatal.h"
#include "platform/dos_text.h"

namespace kirolane {

namespace {
alignas(NoticeRegistry) thread_local unsigned char noticeStorage[sizeof(NoticeRegistry)];
}  // namespace
thread_local NoticeRegistry& NoticeLog =
    *::new (static_cast<void*>(noticeStorage)) NoticeRegistry();
thread_local char anyNotice = 'N';

namespace {

void writeReport() {
  if (anyNotice != 'Y') return;
  DosWriter& out = conOut();
  out.put(
      "\nThe following notices were generated during                       \nprogram execution:");
  for (int code = 1; code <= kNoticeCodeMax; ++code) {
    if (NoticeLog.flag[static_cast<std::size_t>(code)] != 'Y') continue;
    out.put("\n  notice code: ");
    out.putInt(code, 2);
    out.put(" -- ");
    out.put(NoticeLog.message[static_cast<std::size_t>(code)]);
  }
}

}  // namespace

int Notice(std::string_view message, int code) {
  if (code == kNoticeReport) {
    writeReport();
  } else if (code >= 1 && code <= kNoticeCodeMax) {
    const std::size_t c = static_cast<std::size_t>(code);
    if (NoticeLog.flag[c] != 'Y') {
      try {
        NoticeLog.message[c].assign(message);
      } catch (const std::bad_alloc&) {
        fatalError("Notice", "Memory Allocation Error", kExitNoMemory);
      }
      NoticeLog.flag[c] = 'Y';
    }
  } else {
    fatalError("Notice", "Bad message code", kExitBadCall);
  }
  anyNotice = 'Y';
  return 0;
}

int statusOfNotices() {
  for (const int code : {kNoticeTranslation, kNoticeTooManyRefs, kNoticeReadError}) {
    if (NoticeLog.flag[static_cast<std::size_t>(code)] == 'Y') return kExitStoppedEarly;
  }
  return kExitDone;
}

void mergeNotices(const NoticeRegistry& other, char otherAny) {
  for (std::size_t c = 1; c <= static_cast<std::size_t>(kNoticeCodeMax); ++c) {
    if (other.flag[c] == 'Y') Notice(other.message[c], static_cast<int>(c));
  }
  if (otherAny == 'Y') anyNotice = 'Y';
}

}  // namespace kirolane
