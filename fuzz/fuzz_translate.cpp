// Fuzz target: a whole translation run in memory.
//
// The input is a configuration part and an input part, split at the first "\n%%\n":
// the bytes before it are read as kirolane.cfg (tableFromConfig), the bytes after it
// are the MEDLINE file. Without the marker the whole input is the MEDLINE file and
// the built-in eleven-field table is used. The input goes through translateReader() with
// the progress numbers and the console captured, then, as a run ends, the output is
// closed and the notice report and the summary are shown (or the report of the
// fatal error that ended it). Then the outcome, the output file and the console are
// checked against what the program promises for any input.
//
// Besides the public header, it includes what a run's end shows on the console
// (the notice report, the summary, the fatal report: run/notice.h,
// run/console_report.h, run/fatal_report.h) and the program's limits that the
// output is checked against (base/program_limits.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/program_limits.h"
#include "fuzz_checks.h"
#include "run/translator.h"
#include "run/console_report.h"
#include "run/fatal_report.h"
#include "run/notice.h"

namespace {

using kirolane::IdTable;
using kirolane::fuzz::check;
using kirolane::fuzz::fail;

constexpr std::string_view kSplit = "\n%%\n";

// Largest value a field can reach: 9998 characters of value and text, then one more
// separator (the separator is not counted against the limit).
constexpr std::size_t kValueMax = kirolane::kFieldSizeLimit - 2;

bool anySeparatorHasLineFeed(const IdTable& t) {
  for (std::size_t i = 1; i < t.seps.size(); ++i) {
    if (t.seps[i].find('\n') != std::string::npos) return true;
  }
  return false;
}

// Every carriage return is followed by a line feed and every line feed follows a
// carriage return: the writer turns each line feed into CR LF, and the readers drop
// every carriage return of the input.
bool onlyCrLfPairs(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n')) return false;
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return false;
  }
  return true;
}

// Parses the output file as references: each a row of double-quoted values separated
// by commas and ended by CR LF; a double quote of the text is written as two when
// the table keeps them (a PubMed table), else it has become an apostrophe. Checks
// every value; returns the number of references.
std::size_t checkOutput(std::string_view file, const IdTable& t) {
  check(onlyCrLfPairs(file), "the output holds a bare CR or LF");
  const std::size_t columns = t.idCount == 0 ? 1 : static_cast<std::size_t>(t.idCount);
  std::size_t refs = 0;
  std::size_t i = 0;
  while (i < file.size()) {
    for (std::size_t col = 1;; ++col) {
      check(col <= columns, "a reference has more values than the table has fields",
            file.substr(i));
      check(file[i] == '"', "a value does not start with a double quote", file.substr(i));
      std::size_t close = file.find('"', i + 1);
      std::string kept;  // the value with its doubled quotes made single
      while (t.pubmed && close != std::string_view::npos && file.substr(close + 1, 1) == "\"") {
        close = file.find('"', close + 2);
      }
      check(close != std::string_view::npos, "a value is not closed", file.substr(i));
      for (std::size_t k = i + 1; k < close; ++k) {
        kept += file[k];
        if (file[k] == '"') ++k;  // the second of a pair
      }
      const std::string_view value = kept;
      i = close + 1;
      if (t.idCount == 0) {
        check(value.empty(), "a table without fields wrote a value", value);
      } else {
        const std::string& sep = t.seps[col];
        // A line feed in a value can only come from its separator, as CR LF.
        const bool sepHasLineFeed = sep.find('\n') != std::string::npos;
        check(sepHasLineFeed || value.find_first_of("\r\n") == std::string_view::npos,
              "a value holds a line end its separator does not have", value);
        std::size_t lfs = 0;
        for (const char c : value) lfs += c == '\n' ? 1 : 0;
        // Each line feed was written as two characters.
        // A PubMed table lets a value grow as memory allows.
        check(t.pubmed || value.size() - lfs <= kValueMax + sep.size(),
              "a value is longer than its limit", value.substr(0, 40));
      }
      check(value.find_first_of(std::string_view("\x1a\0", 2)) == std::string_view::npos,
            "a value holds a Ctrl-Z or a zero byte", value);
      if (file.substr(i, 1) == ",") {
        ++i;
        continue;
      }
      check(file.substr(i, 2) == "\r\n", "a value is not followed by a comma or CR LF",
            file.substr(i));
      i += 2;
      check(col == columns, "a reference has fewer values than the table has fields");
      break;
    }
    ++refs;
  }
  if (!anySeparatorHasLineFeed(t)) {
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = file.find("\r\n", p)) != std::string_view::npos; p += 2) ++lines;
    check(lines == refs, "the output does not hold one line per reference");
  }
  return refs;
}

// The progress line of a run that has started `refs` references.
std::string progressText(std::size_t refs) {
  std::string s;
  for (std::size_t n = 5; n <= refs; n += 5) {
    s += (n == 5 ? "\r\nWorking ... " : " ") + std::to_string(n);
  }
  return s;
}

const char* noticeText(int code) {
  switch (code) {
    case 1:
      return "Error in translation.";
    case 3:
      return "Unrecognized ID ignored.";
    case 4:
      return "Odd input line. Input file isn't text?";
    case 5:
      return "Too many references to handle!";
    case 6:
      return "Nothing translated!";
    case 8:
      return "Line too long: skipped.";
    case 9:
      return "Data after Ctrl-Z ignored.";
    case 12:
      return "Bytes not in UTF-8 written as they are (see --encoding).";
    default:
      return nullptr;  // 7 needs a failing read, which memory never gives
  }
}

// A completed run's console: progress, the notice report, then the summary.
void checkCompletedConsole(std::string_view out, std::size_t refs) {
  const std::string summary = "\r\n\r\nkirolane " KIROLANE_VERSION
                              " -- MEDLINE tagged text to comma-delimited fields\r\n"
                              "References translated: " +
                              std::to_string(refs) + "\r\n";
  check(out.size() >= summary.size() && out.substr(out.size() - summary.size()) == summary,
        "the summary is missing or counts other than the references written", out);
  const std::string progress = progressText(refs);
  check(out.substr(0, progress.size()) == progress, "the progress line is wrong", out);
  std::string_view report =
      out.substr(progress.size(), out.size() - summary.size() - progress.size());
  std::vector<int> codes;
  if (!report.empty()) {
    const std::string head = "\r\nThe following notices were generated during" +
                             std::string(23, ' ') + "\r\nprogram execution:";
    check(report.substr(0, head.size()) == head, "the notice report has no heading", report);
    report.remove_prefix(head.size());
    int last = 0;
    while (!report.empty()) {
      bool found = false;
      for (int code = last + 1; code <= kirolane::kNoticeCodeMax && !found; ++code) {
        const char* text = noticeText(code);
        if (text == nullptr) continue;
        const std::string line = std::string("\r\n  notice code: ") + (code < 10 ? " " : "") +
                                 std::to_string(code) + " -- " + text;
        if (report.substr(0, line.size()) == line) {
          report.remove_prefix(line.size());
          codes.push_back(code);
          last = code;
          found = true;
        }
      }
      check(found, "the notice report holds an unknown, repeated or unordered line", report);
    }
    check(!codes.empty(), "a notice report without notices");
  }
  auto has = [&codes](int code) {
    for (const int c : codes) {
      if (c == code) return true;
    }
    return false;
  };
  check(has(6) == (refs == 0), "notice 6 does not match an empty output");
  check(refs <= static_cast<std::size_t>(kirolane::kRefCap), "more references than the cap");
  check(has(5) == (refs == static_cast<std::size_t>(kirolane::kRefCap)),
        "notice 5 does not match the reference cap");
  check(has(1) == has(4), "notices 1 and 4 come apart");
}

// A run that ended with a fatal error shows at most its progress line, and wrote
// every reference before the one being built.
void checkFatalConsole(std::string_view out, std::size_t refs) {
  std::size_t shown = 0;
  while (progressText(shown + 5).size() <= out.size() &&
         out.substr(0, progressText(shown + 5).size()) == progressText(shown + 5)) {
    shown += 5;
  }
  check(out == progressText(shown), "a fatal run wrote more than its progress line", out);
  // `shown` references had been started at the last progress step; up to four more
  // may have started since, and the one being built is not written.
  check(refs + 1 >= shown && refs <= shown + 3,
        "the references written do not match the progress line");
}

void checkFatal(const kirolane::FatalError& e) {
  check(e.where != nullptr && e.what != nullptr, "a quiet exit during the translation");
  const std::string_view where(e.where), what(e.what);
  switch (e.status) {
    case kirolane::kExitBadLine:
      check(where == "lnSplitr" && what == "Bad input line.", "status 20 with another report",
            where);
      break;
    case kirolane::kExitFieldTooBig:
      check(where == "AppdLnToRef" && what == "Field far too large to be part of MEDLINE",
            "status 30 with another report", where);
      break;
    default:
      // 10 needs files, 80 a failing write, 120 exhausted memory, 1 a prompt; 50, 60
      // and 130 are internal checks that no input may reach.
      fail("a fatal status that an in-memory run cannot reach", where);
  }
}

std::string_view orEmpty(const char* s) { return s != nullptr ? s : ""; }

// Hands the input out in short reads, of 1 to 61 bytes in turn, so that lines and
// references straddle the reader's refills: the reader must then keep the
// reference being gathered from its first line on, or let it go into the values.
class ShortReads : public kirolane::DosReader::Source {
 public:
  explicit ShortReads(std::string_view bytes) : left_(bytes) {}
  long read(char* dst, std::size_t n) override {
    step_ = step_ % 61 + 1;
    const std::size_t take = std::min({n, step_, left_.size()});
    std::memcpy(dst, left_.data(), take);
    left_.remove_prefix(take);
    return static_cast<long>(take);
  }

 private:
  std::string_view left_;
  std::size_t step_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string conOutText, conErrText;
  kirolane::DosReader conIn{std::string_view()};
  kirolane::DosWriter conOut(&conOutText), conErr(&conErrText);
  kirolane::useConsole(&conIn, &conOut, &conErr);

  std::string_view input = bytes;
  std::optional<IdTable> made;
  const std::size_t split = bytes.find(kSplit);
  if (split == std::string_view::npos) {
    made = kirolane::builtinTable("medline");
    check(made.has_value(), "no built-in table called medline");
  } else {
    try {
      made = kirolane::tableFromConfig(bytes.substr(0, split));
    } catch (const kirolane::FatalError& e) {
      fail("tableFromConfig raised a fatal error", e.what ? e.what : "");
    }
    kirolane::fuzz::checkTable(*made);
    input = bytes.substr(split + kSplit.size());
  }
  const IdTable& table = *made;
  const IdTable before = table;

  std::string file;
  kirolane::Translated r;
  {
    kirolane::DosReader in(input);
    kirolane::DosWriter out(&file);
    kirolane::TranslateOptions options;
    options.progress = true;
    r = kirolane::translateReader(table, in, out, options);
    // The output is closed before the run reports, also after a fatal error.
    check(out.close(), "closing the output in memory failed");
    if (!r.fatal) {
      kirolane::Notice(r.notices, {}, kirolane::kNoticeReport);
      kirolane::showSummary(r.count);
    }
  }
  conOut.flush();
  conErr.flush();
  if (r.fatal) {
    check(r.status == r.fatal->status, "translate's status is not its fatal error's");
  } else {
    // 40 exactly when the loop stopped before the end of the input.
    const auto& raised = r.notices.raised;
    const bool stopped = raised[1] || raised[5] || raised[7];
    check(r.status == (stopped ? 40 : 0), "translate's status does not fit its notices");
  }

  check(table.refId == before.refId && table.ids == before.ids && table.seps == before.seps &&
            table.idCount == before.idCount,
        "the run changed the ID table");
  const std::size_t refs = checkOutput(file, table);
  check(conErrText.empty(), "the run wrote to standard error before its report", conErrText);
  if (!r.fatal) {
    check(r.count >= 0 && static_cast<std::size_t>(r.count) == refs,
          "translate's count is not the references written");
    checkCompletedConsole(conOutText, refs);
  } else {
    const kirolane::FatalError& fatal = *r.fatal;
    checkFatal(fatal);
    checkFatalConsole(conOutText, refs);
    // The report the program's entry point makes of it.
    const std::size_t shown = conOutText.size();
    check(kirolane::reportFatal(fatal) == fatal.status, "reportFatal changed the status");
    conOut.flush();
    conErr.flush();
    check(conErrText ==
              std::string("\r\nFatal Error.\r\n ") + fatal.where + ": " + fatal.what + "\r\n",
          "the fatal report is wrong", conErrText);
    check(conOutText.size() > shown && onlyCrLfPairs(conOutText),
          "the hint lines are missing or not DOS text");
  }

  // The same input in short reads: the same output and the same outcome.
  {
    std::string conText;
    kirolane::DosWriter con(&conText);
    kirolane::useConsole(&conIn, &con, &con);
    ShortReads source(input);
    kirolane::DosReader in(source);
    std::string again;
    kirolane::DosWriter out(&again);
    kirolane::TranslateOptions options;
    options.progress = true;
    const kirolane::Translated r2 = kirolane::translateReader(table, in, out, options);
    check(out.close(), "closing the output in memory failed");
    check(again == file, "the output differs when the input comes in short reads", again);
    check(r2.status == r.status && r2.count == r.count && r2.notices.raised == r.notices.raised,
          "the outcome differs when the input comes in short reads");
    check(r2.fatal.has_value() == r.fatal.has_value() &&
              (!r.fatal || (orEmpty(r2.fatal->where) == orEmpty(r.fatal->where) &&
                            orEmpty(r2.fatal->what) == orEmpty(r.fatal->what))),
          "the fatal error differs when the input comes in short reads");
  }
  kirolane::useConsole(nullptr, nullptr, nullptr);
  return 0;
}
