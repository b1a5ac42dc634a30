// The shapes an output can take (--format): the program's comma-delimited lines,
// tab-separated lines, JSON Lines, or RIS records. Named here once, for the options, the run
// and the record writers.
//
// Layer: base. Constants only: no table, no state.
#ifndef KIROLANE_BASE_OUTPUT_FORMAT_H_
#define KIROLANE_BASE_OUTPUT_FORMAT_H_

#include <string_view>

namespace kirolane {

/// kCsv: each value in double quotes, separated by commas, CR LF line ends (the
/// program's own shape). kTsv: the same values without quotes, separated by tabs,
/// a tab, CR, LF or backslash inside a value escaped, LF line ends. kJsonl: one
/// JSON object per reference, keyed by the column names, LF line ends. kRis: one
/// RIS record per reference (output/ris_writer.h), CR LF line ends, each
/// record ended by "ER  - " and a blank line.
enum class OutputFormat {
  kCsv,
  kTsv,
  kJsonl,
  kRis,
};

/// The values --format takes, in the order of OutputFormat; each is also the
/// extension of an output named with -d.
inline constexpr std::string_view kFormatNames[] = {"csv", "tsv", "jsonl", "ris"};

/// The UTF-8 byte-order mark that --bom puts at the start of a csv or tsv output.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace kirolane

#endif  // KIROLANE_BASE_OUTPUT_FORMAT_H_
