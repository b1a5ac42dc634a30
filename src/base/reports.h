// Every text the program reports with: the fatal errors (where-text, what-text and
// exit status, the program's established reports, kept byte for byte) and the
// notices (code and message). Named here once; the modules that end a run or
// raise a notice use these names.
//
// Layer: base. Constants only: no table, no state.
#ifndef KIROLANE_BASE_REPORTS_H_
#define KIROLANE_BASE_REPORTS_H_

#include <string_view>

#include "base/fatal.h"

namespace kirolane {

// ---- fatal errors ----
inline constexpr FatalError kCannotOpenRead{"pname", "cannot open read file", kExitFileError};
// --latest reads each input twice: a read that failed, an input that cannot be
// read again, and one whose size or time differ between the two readings.
inline constexpr FatalError kCannotReadInput{"pname", "cannot read input", kExitFileError,
                                             "cannot read the input"};
inline constexpr FatalError kNotReadTwice{"pname", "input cannot be read twice", kExitFileError,
                                          "--latest reads each input twice, and cannot read"};
inline constexpr FatalError kInputChanged{"pname", "input changed while it was read",
                                          kExitFileError,
                                          "the input changed while --latest read it (nothing "
                                          "complete was written):"};
inline constexpr FatalError kCannotOpenWrite{"pname", "cannot open write file", kExitFileError};
inline constexpr FatalError kSameFile{"pname", "input and output are the same file",
                                      kExitFileError};
inline constexpr FatalError kCannotOpenCfg{"openCfgFile", "cannot open configuration file",
                                           kExitFileError};
inline constexpr FatalError kNoSuchTable{"setupIds", "no built-in table of that name",
                                         kExitBadCall};
inline constexpr FatalError kBadLine{
    "lnSplitr", "Bad input line.", kExitBadLine,
    "bad input line (a tag line whose text has 93 characters or more) in"};
inline constexpr FatalError kBadLineInProcsLine{"procsLine", "Bad input line.", kExitBadLine,
                                                "bad input line in"};
inline constexpr FatalError kBrokenGzip{"readInput", "gzip data corrupt or cut short",
                                        kExitStoppedEarly,
                                        "the gzip data are corrupt or cut short in"};
inline constexpr FatalError kBadXml{"readXml", "ill-formed XML", kExitStoppedEarly,
                                    "ill-formed XML in"};
inline constexpr FatalError kFieldTooBig{"AppdLnToRef", "Field far too large to be part of MEDLINE",
                                         kExitFieldTooBig,
                                         "a field grew too large (9999 characters) in"};
inline constexpr FatalError kDisparity{"AppdLnToRef", "string/array disparity", kExitDisparity,
                                       "internal error (string/array disparity) in"};
inline constexpr FatalError kRefArrayNotSetUp{"appdLnToRef", "Failure to initialize ref array",
                                              kExitRefArray,
                                              "internal error (ref array not set up) in"};
inline constexpr FatalError kRecordWriteFailed{"fcn WriteRecToFile", "write failed",
                                               kExitWriteFailed, "cannot write"};
inline constexpr FatalError kCloseFailed{"translateFile", "write failed", kExitWriteFailed,
                                         "cannot write"};
inline constexpr FatalError kFieldNoMemory{"AppdLnToRef", "memory allocation failure",
                                           kExitNoMemory, "out of memory"};
inline constexpr FatalError kInitRefNoMemory{"InitRef", "Memory Allocation Error", kExitNoMemory,
                                             "out of memory"};
inline constexpr FatalError kCfgNoMemory{"readCfgFile", "Memory Allocation Error", kExitNoMemory,
                                         "out of memory"};
inline constexpr FatalError kSetupNoMemory{"setupIds", "Memory Allocation Error", kExitNoMemory,
                                           "out of memory"};
inline constexpr FatalError kNoticeNoMemory{"Notice", "Memory Allocation Error", kExitNoMemory,
                                            "out of memory"};
inline constexpr FatalError kDecodeNoMemory{"decodeFrom", "Memory Allocation Error", kExitNoMemory,
                                            "out of memory"};
// --encoding names a set that the system's iconv cannot convert from.
inline constexpr FatalError kNoConverter{"decodeFrom", "no converter for the character set",
                                         kExitFileError,
                                         "no converter from the character set of --encoding for"};
inline constexpr FatalError kMainNoMemory{"main", "Memory Allocation Error", kExitNoMemory,
                                          "out of memory"};
inline constexpr FatalError kSwitchFailed{"function translate", "switch failed", kExitBadCall,
                                          "internal error (switch failed)"};
inline constexpr FatalError kUserInput{"getFileNm", "Error in User Input", kExitBadCall};
inline constexpr FatalError kBadNoticeCode{"Notice", "Bad message code", kExitBadCall,
                                           "internal error (bad notice code)"};

/// Ends the run with `report`. Does not return.
[[noreturn]] inline void fatalError(const FatalError& report) { throw report; }

// ---- notices ----
enum NoticeCode : int {
  kNoticeReport = 0,        // not a notice: asks for the report
  kNoticeTranslation = 1,   // the main loop stopped on an odd line
  kNoticeUnrecognized = 3,  // a line's ID is not in the table
  kNoticeOddLine = 4,       // a line starts with a zero byte or is far too long
  kNoticeTooManyRefs = 5,   // the reference cap was reached
  kNoticeNothing = 6,       // no reference was started
  kNoticeReadError = 7,     // the input could not be read to its end
  kNoticeLongLine = 8,      // a tag line skipped for its length (old tables)
  kNoticeAfterCtrlZ = 9,    // data after the Ctrl-Z that ended an input
  kNoticeNotUtf8 = 10,      // JSON Lines: bytes not in UTF-8 written as U+FFFD
  // Bytes without a character in the set --encoding names.
  kNoticeNotInEncoding = 11,
  kNoticeNotUtf8Kept = 12,    // csv, tsv: bytes not in UTF-8 written as they are
  kNoticeNotTextInGzip = 13,  // a gzip input inflated to nothing the program reads
};

inline constexpr std::string_view kTranslationText = "Error in translation.";
inline constexpr std::string_view kUnrecognizedText = "Unrecognized ID ignored.";
inline constexpr std::string_view kOddLineText = "Odd input line. Input file isn't text?";
inline constexpr std::string_view kTooManyRefsText = "Too many references to handle!";
inline constexpr std::string_view kNothingText = "Nothing translated!";
inline constexpr std::string_view kReadErrorText = "Error reading input file.";
inline constexpr std::string_view kLongLineText = "Line too long: skipped.";
inline constexpr std::string_view kAfterCtrlZText = "Data after Ctrl-Z ignored.";
inline constexpr std::string_view kNotUtf8Text =
    "Bytes not in UTF-8 written as U+FFFD (see --encoding).";
inline constexpr std::string_view kNotUtf8KeptText =
    "Bytes not in UTF-8 written as they are (see --encoding).";
inline constexpr std::string_view kNotTextInGzipText =
    "A gzip input holds neither tagged text nor PubMed XML.";
inline constexpr std::string_view kNotInEncodingText =
    "Bytes not in the encoding written as U+FFFD.";

}  // namespace kirolane

#endif  // KIROLANE_BASE_REPORTS_H_
