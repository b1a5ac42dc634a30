#include "run/fatal_report.h"

#include "platform/dos_text.h"

namespace kirolane {

int reportFatal(const FatalError& e) {
  if (e.where == nullptr) return e.status;
  DosWriter& err = conErr();
  err.put("\nFatal Error.\n ");
  err.put(e.where);
  err.put(": ");
  err.put(e.what);
  err.put("\n");
  DosWriter& out = conOut();
  out.put("\n This sort of error is typically caused by an error in");
  out.put("\n the input file.  Look for line noise altering the file.");
  out.put("\n Be sure it's from MEDLINE.  AIDSLINE files require the");
  out.put("\n use of a configuration file (see manual).");
  return e.status;
}

}  // namespace kirolane
