// The two tables every channel shares: the minimum-phase step of the
// oscillators and the interpolation filter of the spectral oscillators. The
// first channel constructed builds them; they are read-only afterwards and
// live until the process ends. Their pointers live in ProcessState.
#pragma once

#include "dsp/interp_table.h"
#include "dsp/min_blep_table.h"

namespace vellamorn {

// The program's step table, built with (16, 64) if it does not exist yet.
MinBlepTable& ensureMinBlepTable();

// The program's interpolation table, built with (12, 64) if it does not exist
// yet.
InterpTable& ensureInterpTable();

}  // namespace vellamorn
