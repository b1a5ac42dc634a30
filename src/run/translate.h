// The translation run: the main loop from the input file to the output file, one
// line at a time through the record handling, with the notices and the summary at
// its end.
//
// Layer: run, above records. Owns no table: it drives the records modules (which
// own `splitLine`, `ref` and `prevId`), reads idTable only through them, and raises
// notices. Fatal: "pname" / ... / 10 when a file cannot be used, "translateFile" /
// "write failed" / 80, "function translate" / "switch failed" / 130 (kept though it
// cannot be reached), and whatever the records modules end with (20, 30, 50, 60,
// 80, 120). The routines that always return 0 keep their int result, as the
// program's routines that can only succeed or end the run do.
#ifndef KIROLANE_RUN_TRANSLATE_H_
#define KIROLANE_RUN_TRANSLATE_H_

#include <string>
#include <string_view>

namespace kirolane {

class DosReader;
class DosWriter;

/// Translates the file `inName` into the file `outName`. Returns 0.
/// Fatal "pname" / ... / 10 when a file cannot be used; see translateStream.
int translateFile(const std::string& inName, const std::string& outName);

/// Runs the main loop from `in` to `out`, records the notices, flushes and closes
/// `out`, writes the notice report and the summary. Returns 0.
/// Fatal "translateFile" / "write failed" / 80 when the output's last data fail.
int translateStream(DosReader& in, DosWriter& out);

/// Handles one input line: a line that starts a reference writes the one before
/// (when `*refCount` is 1 or more) and counts the new one. Returns 0, or 1 for an
/// odd input line (which stops the loop).
int translate(std::string_view line, DosWriter& out, int* refCount);

/// Writes the reference being gathered, the last of the run.
void translateEnd(DosWriter& out);

}  // namespace kirolane

#endif  // KIROLANE_RUN_TRANSLATE_H_
