/*
 * Turns a FatalError into console text and returns its status, leaving the exit to the caller. A
 * null `where` means there is nothing to tell: both forms then write nothing. Otherwise the
 * message goes through conErr() and the hints through conOut(), with the place worded alike in
 * both forms.
 */
#include "run/fatal_report.h"

#include <cstring>

#include "platform/console.h"
#include "platform/text_writer.h"

namespace kirolane {

namespace {

// Each line begins with its line end and the last is left open, so reportFatalPlainly adds the
// closing one.
void putHints() {
  DosWriter& out = conOut();
  out.put("\n This sort of error is typically caused by an error in");
  out.put("\n the input file.  Look for line noise altering the file.");
  out.put("\n Be sure it's from MEDLINE.  AIDSLINE files require the");
  out.put("\n use of a configuration file (see manual).");
}

// Where in the file the report's fault lies, when it says.
void putPlace(DosWriter& err, const FatalError& e) {
  // Negative means not known, and a line wins over a byte: line -1 with byte 40 gives " at byte
  // 40".
  if (e.line >= 0) {
    err.put(" at line ");
    err.putInt(static_cast<long>(e.line));
    err.put(", column ");
    err.putInt(static_cast<long>(e.column));
  } else if (e.byte >= 0) {
    err.put(" at byte ");
    err.putInt(static_cast<long>(e.byte));
  }
}

}  // namespace

int reportFatal(const FatalError& e) {
  if (e.where == nullptr) return e.status;
  DosWriter& err = conErr();
  err.put("\nFatal Error.\n ");
  err.put(e.where);
  err.put(": ");
  err.put(e.what);
  putPlace(err, e);
  err.put("\n");
  putHints();
  return e.status;
}

int reportFatalPlainly(const FatalError& e) {
  if (e.where == nullptr) return e.status;
  DosWriter& err = conErr();
  // The report starts a line of its own: after an open progress line of the
  // same console, a line end first.
  DosWriter& out = conOut();
  out.settle();
  // Only where both streams share one writer or both are terminals would the report run on from
  // the open line.
  if (out.midLine() && (&out == &err || (isTerminal(1) && isTerminal(2)))) err.put("\n");
  err.put("kirolane: ");
  err.put(e.plain != nullptr ? e.plain : e.what);
  if (e.file != nullptr) {
    err.put(" '");
    err.put(e.file);
    err.put("'");
  }
  putPlace(err, e);
  // An errno value; 0 means the system gave no reason.
  if (e.reason != 0) {
    err.put(": ");
    err.put(std::strerror(e.reason));
  }
  err.put("\n");
  if (e.hint != nullptr) {
    err.put("kirolane: ");
    err.put(e.hint);
    err.put("\n");
  }
  switch (e.status) {
    case kExitBadLine:
    case kExitFieldTooBig:
    case kExitDisparity:
    case kExitRefArray:
      putHints();
      conOut().put("\n");
      break;
    default:
      break;
  }
  return e.status;
}

}  // namespace kirolane
