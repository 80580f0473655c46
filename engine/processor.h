// The skeleton of a sound processor with one stereo input (the filter, the
// equaliser, the echo and the reverb). They all start a block the same way,
// and that start is part of their sound: the denormal noise stream runs
// through the whole render in call order, so each of them must draw from it
// exactly when, and exactly as often as, it always has. Written once here,
// the start cannot drift apart between them:
//   1. without an input (none, or one from the same or a higher slot) the
//      output is cleared and nothing else happens: no noise is drawn and the
//      processor's own state (lines, ramps, filter states) stands still until
//      the input returns;
//   2. otherwise the input buffer gets its denormal noise (2^-67 to 2^-66, so
//      recursive state fed with silence never decays into denormals);
//   3. the control resolution is worked out from the modulation groups (a
//      pure function of them, so a processor that ignores it loses nothing);
//   4. `process` does the device's own work on the input, into output 0.
// A processor that must do something before this start overrides `render`
// and calls Processor::render from it. One that starts differently (the
// chorus adds no noise: nothing in it is recursive) renders on its own.
// The skeleton also answers `isSounding` with the one-input rule: sounding
// exactly as long as the input is.
#pragma once

#include "core/sample_buffer.h"
#include "engine/block_context.h"
#include "engine/device.h"
#include "engine/device_setup.h"
#include "engine/modulation.h"

namespace vellamorn {

class Processor : public Device {
 public:
  explicit Processor(const DeviceSetup& setup)
      : Device(setup) {}

  // Steps 1-4 above.
  void render(const BlockContext& context) override;
  // Step 2's noise, taken when there is an input.
  void countNoiseDraws(NoiseDraws& draws) const override;
  // Sounds exactly as long as its input.
  bool isSounding(bool releasing) override { return soundingFromFirstInput(releasing); }

 protected:
  // The device's own block: `in` is input 0's buffer (the upstream device's
  // output) with the noise already added, `out` is output 0, and `res` is the
  // finest control resolution over the device's modulation groups.
  virtual void process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) = 0;
};

}  // namespace vellamorn
