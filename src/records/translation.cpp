#include "records/translation.h"

#include "config/id_table.h"

namespace kirolane {

Translation::Translation(const IdTable& t, Quotes q, OutputFormat f)
    : table(t), quotes(q), format(f), readMax(lineReadMax(t)), refKey(refIdKey(t)) {
  ref.recordPieces = f == OutputFormat::kJsonl || f == OutputFormat::kRis;
}

Translation::Translation(const IdTable& t, Quotes q) : Translation(t, q, OutputFormat::kCsv) {}

}  // namespace kirolane
