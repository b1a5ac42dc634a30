// The names of the input and output files of the classic command line (no option):
// as given, or asked for on the console; and the look at a file's first bytes that
// tells a download from other text.
//
// Layer: run. Owns no table and reads none. Fatal: "getFileNm" / "Error in User
// Input" / 130; a quiet end with status 1 when a prompted name is empty or cannot
// be read. Both routines return 0 (the program's routines that can only succeed or
// end the run keep an int result).
#ifndef KIROLANE_RUN_FILE_NAMES_H_
#define KIROLANE_RUN_FILE_NAMES_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kirolane {

/// True when `head`, the first bytes of a file or stream as they come, begins as a
/// MEDLINE or PubMed download does: after a byte-order mark and lines of blanks,
/// its first line is a tag line (split_line.h's tag prefix, four-letter tags too),
/// carriage returns anywhere in it dropped as the reader drops them. Standard
/// input that does holds the data of `kirolane < export.txt`; an output that does
/// is a download the run will not write over unasked.
bool beginsAsDownload(std::string_view head);

/// First of all in a classic run (no option; `names` are its arguments): when the
/// run's output will be standard output, as getFileNm and the run decide it later
/// (data on standard input and no name, a name "-", a prompt nobody would see,
/// an output name that is standard output), the console's standard-output text
/// goes to standard error from here on, so that not even the report of a failure
/// at start-up lands in the data. Needs no memory but the console reader's; when
/// that cannot be had, the console goes to standard error too, and the failure
/// propagates.
void keepConsoleOffClassicData(std::span<const char* const> names);

/// Takes the names given on the command line (without options), asking for those
/// that are missing; an input "-" without an output name gives the output "-"
/// instead of a prompt. Returns 0.
/// Fatal "getFileNm" / "Error in User Input" / 130 for three names or more.
int getFileNm(const std::vector<std::string>& names, std::string& inName, std::string& outName);

}  // namespace kirolane

#endif  // KIROLANE_RUN_FILE_NAMES_H_
