// The names of the input and output files of the classic command line (no option):
// as given, or asked for on the console.
//
// Layer: run. Owns no table and reads none. Fatal: "getFileNm" / "Error in User
// Input" / 130; a quiet end with status 1 when a prompted name is empty or cannot
// be read. Both routines return 0 (the program's routines that can only succeed or
// end the run keep an int result).
#ifndef KIROLANE_RUN_FILE_NAMES_H_
#define KIROLANE_RUN_FILE_NAMES_H_

#include <string>
#include <vector>

namespace kirolane {

/// Takes the names given on the command line (without options), asking for those
/// that are missing; an input "-" without an output name gives the output "-"
/// instead of a prompt. Returns 0.
/// Fatal "getFileNm" / "Error in User Input" / 130 for three names or more.
int getFileNm(const std::vector<std::string>& names, std::string& inName, std::string& outName);

}  // namespace kirolane

#endif  // KIROLANE_RUN_FILE_NAMES_H_
