// Fuzz target: a whole translation into JSON Lines (--format=jsonl), in memory.
//
// The input is split at the first "\n%%\n" as for fuzz_translate: the bytes before
// it are read as kirolane.cfg, the bytes after it are the MEDLINE file. Without the
// marker the whole input is the file, translated with the built-in PubMed table
// when its first byte is odd, else with the eleven-field table. Then the output is
// checked: every line is one JSON object by a strict reader of RFC 8259 with as
// many members as the table has columns, each a string, an array of strings or an
// array of arrays of strings; the whole output is well-formed UTF-8; a run that
// completed wrote one line per reference; notice 10 only when the input held bytes
// that are not UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/reports.h"
#include "fuzz_checks.h"
#include "run/translator.h"

namespace {

using kirolane::fuzz::check;

constexpr std::string_view kSplit = "\n%%\n";

// True when `s` is well-formed UTF-8: no overlong form, surrogate, code point past
// U+10FFFF, stray or missing continuation byte. Written apart from the program's
// own check, byte ranges as the Unicode standard's table 3-7 gives them.
bool isUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return i + k < n && p[i + k] >= lo && p[i + k] <= hi;
  };
  while (i < n) {
    const unsigned c = p[i];
    std::size_t len = 0;
    if (c <= 0x7F) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF && in(1, 0x80, 0xBF)) {
      len = 2;
    } else if (c == 0xE0 && in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF)) {
      len = 3;
    } else if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) && in(1, 0x80, 0xBF) &&
               in(2, 0x80, 0xBF)) {
      len = 3;
    } else if (c == 0xED && in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF)) {
      len = 3;
    } else if (c == 0xF0 && in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) {
      len = 4;
    } else if (c >= 0xF1 && c <= 0xF3 && in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) &&
               in(3, 0x80, 0xBF)) {
      len = 4;
    } else if (c == 0xF4 && in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) {
      len = 4;
    } else {
      return false;
    }
    i += len;
  }
  return true;
}

// A strict reader of one JSON text (RFC 8259) without blanks, which the program
// never writes: only the shapes a column may take are accepted (see the top).
class JsonLine {
 public:
  explicit JsonLine(std::string_view s) : s_(s) {}

  // True when the line is one object of string, list or list-of-lists members;
  // *members receives their number.
  bool object(std::size_t* members) {
    *members = 0;
    if (!take('{')) return false;
    if (take('}')) return done();
    do {
      if (!string() || !take(':') || !member()) return false;
      ++*members;
    } while (take(','));
    return take('}') && done();
  }

 private:
  bool done() const { return at_ == s_.size(); }
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool member() {
    if (at_ < s_.size() && s_[at_] == '"') return string();
    return array(true);
  }
  // [] or [string, ...]; with `nested` also [[string, ...], ...].
  bool array(bool nested) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      const bool ok = nested && at_ < s_.size() && s_[at_] == '[' ? array(false) : string();
      if (!ok) return false;
    } while (take(','));
    return take(']');
  }
  bool string() {
    if (!take('"')) return false;
    while (at_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;  // a control character must be escaped
      if (c != '\\') continue;
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++at_) {
          if (at_ >= s_.size()) return false;
          const char h = s_[at_];
          const bool hex =
              (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
          if (!hex) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t split = all.find(kSplit);
  std::string_view text = all;
  kirolane::IdTable table;
  if (split != std::string_view::npos) {
    table = kirolane::tableFromConfig(all.substr(0, split));
    text = all.substr(split + kSplit.size());
  } else {
    table = kirolane::builtinIds(!all.empty() && (data[0] & 1) != 0);
  }
  std::string consoleOut;
  std::string consoleErr;
  kirolane::DosReader conIn{std::string_view()};
  kirolane::DosWriter conOut(&consoleOut, true);
  kirolane::DosWriter conErr(&consoleErr, true);
  kirolane::useConsole(&conIn, &conOut, &conErr);
  std::string output;
  kirolane::DosWriter out(&output);
  kirolane::DosReader in(text);
  kirolane::TranslateOptions options;
  options.settings.format = kirolane::OutputFormat::kJsonl;
  const kirolane::Translated r = kirolane::translateReader(table, in, out, options);
  out.close();
  kirolane::useConsole(nullptr, nullptr, nullptr);

  check(r.status == 0 || r.status == 40 || r.status == 20 || r.status == 30,
        "a run in memory ended otherwise than completed, stopped, 20 or 30");
  check(isUtf8(output), "the output is not UTF-8");
  check(output.empty() || output.back() == '\n', "the output ends inside a line");
  std::size_t lines = 0;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find('\n', at);
    const std::string_view line = std::string_view(output).substr(at, end - at);
    std::size_t members = 0;
    check(JsonLine(line).object(&members), "a line is no JSON object of the columns' shapes", line);
    check(members == static_cast<std::size_t>(table.idCount),
          "an object's members are not the table's columns", line);
    ++lines;
    at = end + 1;
  }
  if (r.status == 0 || r.status == 40) {
    check(lines == static_cast<std::size_t>(r.count), "not one line per reference");
  } else {
    check(r.count == 0 || lines + 1 >= static_cast<std::size_t>(r.count),
          "a fatal run lost a reference before the one being built");
  }
  const bool replaced = r.notices.raised[kirolane::kNoticeNotUtf8];
  if (isUtf8(text)) {
    // Column names come from the table; a name that is not UTF-8 is replaced too.
    bool namesUtf8 = true;
    for (int i = 1; i <= table.idCount; ++i) {
      namesUtf8 = namesUtf8 && isUtf8(kirolane::columnName(table, i));
    }
    check(!replaced || !namesUtf8, "notice 10 for an input of UTF-8 alone");
  }
  if (replaced) {
    check(output.find("\xEF\xBF\xBD") != std::string::npos, "notice 10 without a U+FFFD");
  }
  return 0;
}
