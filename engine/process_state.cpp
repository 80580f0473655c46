/*
 * Holds one process-wide state; a reset rebuilds it from defaults, carrying only the table
 * pointers over.
 */
#include "engine/process_state.h"

namespace vellamorn {

namespace {
ProcessState state;
}

ProcessState& processState() { return state; }

void resetProcessState() {
  ProcessState fresh;
  fresh.minBlepTable = state.minBlepTable;
  fresh.interpTable = state.interpTable;
  state = fresh;
}

}  // namespace vellamorn
