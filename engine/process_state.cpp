#include "engine/process_state.h"

namespace vellamorn {

namespace {
ProcessState state;
}

ProcessState& processState() { return state; }

void resetProcessState() { state = ProcessState{}; }

}  // namespace vellamorn
