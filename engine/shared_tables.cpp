#include "engine/shared_tables.h"

#include "core/memory.h"
#include "engine/process_state.h"

namespace vellamorn {

MinBlepTable& ensureMinBlepTable() {
  MinBlepTable*& table = processState().minBlepTable;
  if (table == nullptr) {
    table = createZeroed<MinBlepTable>();
    table->build(16, 64);
  }
  return *table;
}

InterpTable& ensureInterpTable() {
  InterpTable*& table = processState().interpTable;
  if (table == nullptr) {
    table = createZeroed<InterpTable>();
    table->build(12, 64);
  }
  return *table;
}

}  // namespace vellamorn
