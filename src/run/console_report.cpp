#include "run/console_report.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/dos_text.h"

namespace kirolane {

void showProgress(std::int64_t count, int step) {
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

void showSummary(std::int64_t count) {
  DosWriter& out = conOut();
  out.put("\n\nkirolane " KIROLANE_VERSION " -- MEDLINE tagged text to comma-delimited fields\n");
  out.put("References translated: ");
  out.putInt(count);
  out.put('\n');
}

void showPubmedTableChosen(std::size_t pubmed, std::size_t inputs) {
  DosWriter& out = conOut();
  if (inputs == 1) {
    out.put("\nInput is a PubMed export: using the built-in PubMed table.");
    return;
  }
  if (pubmed == inputs) {
    out.put("\nAll ");
    out.putInt(static_cast<long>(inputs));
    out.put(" inputs are PubMed exports: using the built-in PubMed table.");
    return;
  }
  out.put("\n");
  out.putInt(static_cast<long>(pubmed));
  out.put(" of ");
  out.putInt(static_cast<long>(inputs));
  out.put(pubmed == 1 ? " inputs is a PubMed export: using the built-in PubMed table for it."
                      : " inputs are PubMed exports: using the built-in PubMed table for them.");
}

}  // namespace kirolane
