#include "engine/shared_tables.h"

namespace vellamorn {

SharedTables::SharedTables() {
  minBlep_.build(16, 64);
  interp_.build(12, 64);
}

// The tables free their own arrays.
SharedTables::~SharedTables() = default;

}  // namespace vellamorn
