#include "run/console_report.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/console.h"
#include "platform/text_writer.h"

namespace kirolane {

void showProgress(std::int64_t count, int step) {
  // One write per number, so that on a terminal each appears at once.
  char text[32];
  char* p = text;
  if (count <= step) {
    constexpr std::string_view head = "\nWorking ...";
    p = std::copy(head.begin(), head.end(), p);
  }
  *p++ = ' ';
  p = std::to_chars(p, text + sizeof text, count).ptr;
  conOut().put(std::string_view(text, static_cast<std::size_t>(p - text)));
}

namespace {

void putSummary(std::string_view before, std::int64_t count) {
  DosWriter& out = conOut();
  out.put(before);
  out.put("kirolane " KIROLANE_VERSION " -- MEDLINE tagged text to comma-delimited fields\n");
  out.put("References translated: ");
  out.putInt(count);
  out.put('\n');
}

// The text of the progress line is built in a buffer of the line's own: no heap.
class LineText {
 public:
  LineText(char* buf, std::size_t cap) : p_(buf), end_(buf + cap) {}
  char* end() const { return p_; }
  void put(std::string_view s) {
    const std::size_t n = std::min(s.size(), static_cast<std::size_t>(end_ - p_));
    p_ = std::copy_n(s.data(), n, p_);
  }
  void putInt(std::uint64_t v) {
    char digits[24];
    const char* e = std::to_chars(digits, digits + sizeof digits, v).ptr;
    put(std::string_view(digits, static_cast<std::size_t>(e - digits)));
  }
  // `v` hundredths, with `decimals` (1 or 2) of them shown, rounded down.
  void putHundredths(std::uint64_t v, int decimals) {
    putInt(v / 100);
    put(".");
    const std::uint64_t frac = v % 100;
    if (decimals == 1) {
      putInt(frac / 10);
    } else {
      putInt(frac / 10);
      putInt(frac % 10);
    }
  }
  // "m:ss", or "h:mm:ss" from an hour on.
  void putDuration(std::uint64_t seconds) {
    const std::uint64_t h = seconds / 3600;
    const std::uint64_t m = seconds / 60 % 60;
    const std::uint64_t s = seconds % 60;
    if (h > 0) {
      putInt(h);
      put(":");
      if (m < 10) put("0");
    }
    putInt(m);
    put(":");
    if (s < 10) put("0");
    putInt(s);
  }

 private:
  char* p_;
  char* const end_;
};

constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// `bytes` in the unit `unit` (kKiB and kMiB: one decimal, kGiB: two).
void putSize(LineText& text, std::uint64_t bytes, std::uint64_t unit) {
  const int decimals = unit == kGiB ? 2 : 1;
  // Hundredths of the unit, without overflow for any file size.
  const std::uint64_t hundredths = bytes / unit * 100 + bytes % unit * 100 / unit;
  text.putHundredths(hundredths, decimals);
}

}  // namespace

void showSummary(std::int64_t count) { putSummary("\n\n", count); }

void showSummaryInPlace(std::int64_t count) { putSummary({}, count); }

void showDuplicatesLeftOut(std::int64_t count) {
  DosWriter& out = conOut();
  out.put("Duplicates left out: ");
  out.putInt(count);
  out.put('\n');
}

void showLatestLeftOut(std::int64_t replaced, std::int64_t deleted) {
  DosWriter& out = conOut();
  out.put("Replaced by a later form: ");
  out.putInt(replaced);
  out.put("\nLeft out as deleted: ");
  out.putInt(deleted);
  out.put('\n');
}

void showDeletedCitations(std::int64_t count) {
  DosWriter& out = conOut();
  out.put("Deleted citations: ");
  out.putInt(count);
  out.put('\n');
}

ProgressLine::ProgressLine(std::chrono::nanoseconds interval, std::uint64_t totalBytes, int columns)
    : interval_(interval),
      totalBytes_(totalBytes),
      // The last column is left free: a terminal that wraps there would move on a
      // line, and the carriage return would no longer reach the line's start.
      width_(columns > 1 ? std::min(static_cast<std::size_t>(columns - 1), kMaxText) : kMaxText),
      start_(std::chrono::steady_clock::now()) {}

void ProgressLine::update(std::int64_t refs, std::uint64_t bytes) {
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - drawnAt_ < interval_) return;
  draw(refs, bytes, now);
}

void ProgressLine::draw(std::int64_t refs, std::uint64_t bytes,
                        std::chrono::steady_clock::time_point now) {
  char buf[1 + kMaxText + kMaxText];  // a line start, the text, the blanks after it
  char* const text = buf + 1;
  LineText t(text, kMaxText);
  t.putInt(static_cast<std::uint64_t>(refs < 0 ? 0 : refs));
  t.put(refs == 1 ? " reference, " : " references, ");
  const std::uint64_t known = totalBytes_;
  // The unit of the size (or, unknown, of what was read): GiB, MiB, or for an input
  // below a megabyte KiB, so that a small one shows more than zeros.
  const std::uint64_t scale = known != 0 ? known : bytes;
  const std::uint64_t unit = scale >= kGiB ? kGiB : (scale >= kMiB ? kMiB : kKiB);
  const char* const unitName = unit == kGiB ? " GiB" : (unit == kMiB ? " MiB" : " KiB");
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
  const std::uint64_t ns = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
  putSize(t, bytes, unit);
  if (known != 0) {
    // More than the size was read when the file grew: it counts as all of it.
    const std::uint64_t done = std::min(bytes, known);
    t.put(" of ");
    putSize(t, known, unit);
    t.put(unitName);
    t.put(" (");
    t.putInt(static_cast<std::uint64_t>(static_cast<long double>(done) * 100 /
                                        static_cast<long double>(known)));
    t.put("%)");
    if (done > 0) {
      // The time the rest takes at the pace so far, in whole seconds.
      const long double left = static_cast<long double>(ns) *
                               static_cast<long double>(known - done) /
                               static_cast<long double>(done) / 1e9L;
      t.put(", ");
      t.putDuration(static_cast<std::uint64_t>(left));
      t.put(" left");
    }
  } else {
    t.put(unitName);
    t.put(" read");
  }
  if (ns > 0) {
    t.put(", ");
    t.putInt(static_cast<std::uint64_t>(static_cast<long double>(refs < 0 ? 0 : refs) * 1e9L /
                                        static_cast<long double>(ns)));
    t.put(" refs/s");
  }
  std::size_t len = static_cast<std::size_t>(t.end() - text);
  if (len > width_) len = width_;
  buf[0] = drawn_ ? '\r' : '\n';
  std::size_t n = 1 + len;
  // Blanks over what is left of the text drawn before.
  if (shown_ > len) {
    std::fill_n(buf + n, shown_ - len, ' ');
    n += shown_ - len;
  }
  conOut().put(std::string_view(buf, n));
  shown_ = len;
  drawn_ = true;
  drawnAt_ = now;
}

bool ProgressLine::clear() {
  if (!drawn_) return false;
  char buf[1 + kMaxText + 1];
  buf[0] = '\r';
  std::fill_n(buf + 1, shown_, ' ');
  buf[1 + shown_] = '\r';
  conOut().put(std::string_view(buf, shown_ + 2));
  shown_ = 0;
  return true;
}

void showPubmedTableChosen(std::size_t pubmed, std::size_t inputs) {
  DosWriter& out = conOut();
  if (inputs == 1) {
    out.put("\nInput is a PubMed export: using the built-in PubMed table.");
    return;
  }
  if (pubmed == inputs) {
    out.put("\nAll ");
    out.putInt(static_cast<long>(inputs));
    out.put(" inputs are PubMed exports: using the built-in PubMed table.");
    return;
  }
  out.put("\n");
  out.putInt(static_cast<long>(pubmed));
  out.put(" of ");
  out.putInt(static_cast<long>(inputs));
  out.put(pubmed == 1 ? " inputs is a PubMed export: using the built-in PubMed table for it."
                      : " inputs are PubMed exports: using the built-in PubMed table for them.");
}

}  // namespace kirolane
