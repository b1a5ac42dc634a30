#include "run/test_reset.h"

#include <cstring>

#include "config/id_table.h"
#include "platform/dos_text.h"
#include "records/record_start.h"
#include "records/ref_array.h"
#include "records/split_line.h"
#include "run/notice.h"

namespace kirolane {

void resetRunState() {
  idTable = IdTable{};
  splitLine = SplitLine{};
  ref = RefArray{};
  NoticeLog = NoticeRegistry{};
  anyNotice = 'N';
  std::memcpy(prevId, "~~", 3);
  consoleOutToErr(false);
}

void setupIdsFromText(std::string_view cfg) {
  DosReader in(cfg);
  readCfgFile(in);
}

}  // namespace kirolane
