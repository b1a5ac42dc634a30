// The program's fixed limits, in one place. They come from the data sizes of the
// original DOS program and are part of its behaviour: inputs that pass them are
// handled the same way on every machine.
//
// Layer: base. Constants only: no table, no fatal status.
#ifndef KIROLANE_BASE_PROGRAM_LIMITS_H_
#define KIROLANE_BASE_PROGRAM_LIMITS_H_

#include <cstddef>

namespace kirolane {

// One read of the input file takes at most this many characters, line feed included;
// a read of this length is an odd line that stops the run.
inline constexpr std::size_t kInputReadMax = 255;
// With a PubMed table a line is taken whole up to this length, line feed included:
// one read takes at most one character more, and a read of that length is an odd
// line that stops the run.
inline constexpr std::size_t kLongLineMax = std::size_t{1} << 20;
inline constexpr std::size_t kLongInputReadMax = kLongLineMax + 1;
// One read of the configuration file takes at most this many characters; a longer
// line is handled as several lines.
inline constexpr std::size_t kCfgReadMax = 99;
// A tag line begins with its prefix: the tag, blanks to column 5, then "- ".
inline constexpr std::size_t kTagPrefix = 6;
// A tag line is 7 to 100 characters long, line feed included (with a PubMed
// table, six characters or more: its prefix).
inline constexpr std::size_t kTagLineMin = 7;
inline constexpr std::size_t kTagLineMax = 100;
// The text of a tag line (from column 7, line feed included) is below this length
// (with a PubMed table a text may be of any length).
inline constexpr std::size_t kTextFieldMax = 93;
// A field's value plus the new text plus a terminator must stay below this size
// (not applied with a PubMed table, whose values are bounded by memory alone).
inline constexpr std::size_t kFieldSizeLimit = 10000;
// The loop stops once this many references have been started.
inline constexpr int kRefCap = 32766;
// Progress is shown at every this-many references.
inline constexpr int kProgressStep = 5;
// Notice codes run from 1 to this.
inline constexpr int kNoticeCodeMax = 20;

// The output goes out in blocks of this size: on a local file system each write
// costs a fair share of the whole run, and a few hundred of them for a largest
// download are far cheaper than thousands. A write that fails is seen a block at
// a time, so the size also fixes where such a run stops.
inline constexpr std::size_t kOutputBlock = std::size_t{1024} * 1024;

}  // namespace kirolane

#endif  // KIROLANE_BASE_PROGRAM_LIMITS_H_
