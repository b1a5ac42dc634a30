#include "records/translation.h"

#include "config/id_table.h"

namespace kirolane {

Translation::Translation(const IdTable& t, Quotes q)
    : table(t), quotes(q), readMax(lineReadMax(t)), refKey(refIdKey(t)) {}

}  // namespace kirolane
