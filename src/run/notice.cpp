/*
 * Keeps the notices of a translation in a registry the caller owns, and turns them into a report,
 * a single text or an exit status. Notice() records the first message of a code, and
 * mergeNotices() goes through it, so what the log already holds wins. The reports and noticeText()
 * share writeText(), which alone decides whether the IDs are named. Messages are kept as views, so
 * their texts must outlive the registry.
 */
#include "run/notice.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/text_writer.h"

namespace kirolane {

namespace {

// The ID an index key stands for: its bytes in memory order, up to a zero byte.
std::string_view idOfKey(const std::uint32_t& key) {
  // The view points into the key itself, which is why the key comes by reference; a copy would be
  // gone on return. A key with no zero byte uses its full size.
  const char* bytes = reinterpret_cast<const char*>(&key);
  std::size_t n = 0;
  while (n < sizeof key && bytes[n] != '\0') ++n;
  return std::string_view(bytes, n);
}

void writeIds(DosWriter& out, const std::vector<std::uint32_t>& ids) {
  constexpr std::size_t kNamed = 5;
  for (std::size_t i = 0; i < ids.size() && i < kNamed; ++i) {
    out.put(i == 0 ? ": " : ", ");
    out.put(idOfKey(ids[i]));
  }
  if (ids.size() > kNamed) {
    out.put(" and ");
    // Seven IDs give five names and " and 2 more".
    out.putInt(static_cast<long>(ids.size() - kNamed));
    out.put(" more");
  }
}

// Writes the text of notice `code` of `log`, notice 3's naming its IDs when
// `nameIds`.
void writeText(DosWriter& out, const NoticeRegistry& log, int code, bool nameIds) {
  std::string_view message = log.message[static_cast<std::size_t>(code)];
  if (nameIds && code == kNoticeUnrecognized && !log.unknownIds.empty()) {
    // The full stop moves behind the list of IDs; only the local view is shortened.
    if (message.ends_with('.')) message.remove_suffix(1);
    out.put(message);
    writeIds(out, log.unknownIds);
    out.put(".");
    return;
  }
  out.put(message);
}

void writeReport(const NoticeRegistry& log, bool nameIds) {
  if (!log.any) return;
  DosWriter& out = conOut();
  out.put(
      "\nThe following notices were generated during                       \nprogram execution:");
  for (int code = 1; code <= kNoticeCodeMax; ++code) {
    if (!log.raised[static_cast<std::size_t>(code)]) continue;
    out.put("\n  notice code: ");
    out.putInt(code, 2);
    out.put(" -- ");
    writeText(out, log, code, nameIds);
  }
}

}  // namespace

std::string noticeText(const NoticeRegistry& log, int code) {
  std::string text;
  DosWriter out(&text);
  writeText(out, log, code, true);
  // Closed first, so that the text is complete when it is returned.
  out.close();
  return text;
}

int Notice(NoticeRegistry& log, std::string_view message, int code) {
  if (code == kNoticeReport) {
    writeReport(log, false);
  } else if (code >= 1 && code <= kNoticeCodeMax) {
    const std::size_t c = static_cast<std::size_t>(code);
    if (!log.raised[c]) {
      // The message is one of the program's own texts: kept as a view, it needs no
      // copy (and so no memory) of its own.
      log.message[c] = message;
      log.raised[c] = true;
    }
  } else {
    fatalError(kBadNoticeCode);
  }
  log.any = true;
  return 0;
}

void writeNamedNoticeReport(const NoticeRegistry& log) { writeReport(log, true); }

void mergeNotices(NoticeRegistry& log, const NoticeRegistry& other) {
  for (std::size_t c = 1; c <= static_cast<std::size_t>(kNoticeCodeMax); ++c) {
    if (other.raised[c]) Notice(log, other.message[c], static_cast<int>(c));
  }
  for (const std::uint32_t key : other.unknownIds) {
    bool known = false;
    // Keeps the order in which IDs were first met, without repeats.
    for (const std::uint32_t k : log.unknownIds) known = known || k == key;
    if (!known) log.unknownIds.push_back(key);
  }
  if (other.any) log.any = true;
}

int statusOfNotices(const NoticeRegistry& log) {
  // One of these three is enough for the early-stop status; other notices leave it at done.
  for (const int code : {kNoticeTranslation, kNoticeTooManyRefs, kNoticeReadError}) {
    if (log.raised[static_cast<std::size_t>(code)]) return kExitStoppedEarly;
  }
  return kExitDone;
}

}  // namespace kirolane
