#include "engine/shared_tables.h"

#include "core/memory.h"

namespace vellamorn {

SharedTables::SharedTables() {
  minBlep_.build(16, 64);
  interp_.build(12, 64);
}

SharedTables::~SharedTables() {
  freeBlock(minBlep_.step);
  freeBlock(minBlep_.residual);
  freeBlock(interp_.block);
}

}  // namespace vellamorn
