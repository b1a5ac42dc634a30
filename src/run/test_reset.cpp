#include "run/test_reset.h"

#include <cstring>
#include <utility>

#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/notice.h"

namespace kirolane {

void resetRunState() {
  // Memory held from an earlier run is given back too, so that every run makes the
  // allocations of the first one: each table is swapped with a new one, which takes
  // the old buffers away (a string assigned an empty one keeps its buffer).
  IdTable table;
  std::swap(idTable, table);
  activeIds = &idTable;
  clearSplitLine();
  {
    RefArray fresh;
    std::swap(ref, fresh);
  }
  NoticeRegistry notices;
  std::swap(NoticeLog, notices);
  anyNotice = 'N';
  forgetPrevId();
  consoleOutToErr(false);
}

void setupIdsFromText(std::string_view cfg) {
  DosReader in(cfg);
  readCfgFile(in);
}

}  // namespace kirolane
