// The read-only tables every channel of a synthesizer reads: the oscillators'
// minimum-phase step and the spectral oscillators' interpolation filter. The
// synthesizer builds them once at start-up and hands them to its devices.
#pragma once

#include "dsp/interp_table.h"
#include "dsp/min_blep_table.h"

namespace vellamorn {

class SharedTables {
 public:
  // Builds the step table with (16, 64) and the interpolation table with
  // (12, 64).
  SharedTables();
  ~SharedTables();
  SharedTables(const SharedTables&) = delete;
  SharedTables& operator=(const SharedTables&) = delete;

  const MinBlepTable& minBlep() const { return minBlep_; }
  const InterpTable& interp() const { return interp_; }

 private:
  MinBlepTable minBlep_{};
  InterpTable interp_{};
};

}  // namespace vellamorn
