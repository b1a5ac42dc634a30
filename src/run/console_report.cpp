#include "run/console_report.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/dos_text.h"

namespace kirolane {

void showProgress(int count, int step) {
  // One write per number, so that on a terminal each appears at once.
  char text[32];
  char* p = text;
  if (count <= step) {
    constexpr std::string_view head = "\nWorking ...";
    p = std::copy(head.begin(), head.end(), p);
  }
  *p++ = ' ';
  p = std::to_chars(p, text + sizeof text, count).ptr;
  conOut().put(std::string_view(text, static_cast<std::size_t>(p - text)));
}

void showSummary(int count) {
  DosWriter& out = conOut();
  out.put("\n\nkirolane " KIROLANE_VERSION " -- MEDLINE tagged text to comma-delimited fields\n");
  out.put("References translated: ");
  out.putInt(count);
  out.put('\n');
}

void showPubmedTableChosen() {
  conOut().put("\nInput is a PubMed export: using the built-in PubMed table.");
}

}  // namespace kirolane
