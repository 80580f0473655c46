// What a device is handed for one block: the song's tempo and position, the
// voice's pitch, and the noise generators it draws from. Everything a device
// reads during a render comes from here or from its own inputs.
#pragma once

#include "core/sample_buffer.h"
#include "engine/noise_streams.h"

namespace vellamorn {

struct BlockContext {
  float beatsPerSecond = 0.0f;  // the song's tempo / 60
  float beatPosition = 0.0f;    // beats since the start of the song, at the block's start
  // The voice's pitch as a control buffer of float note numbers (one point
  // at the block's start, `endValue` at its end); null at channel level.
  const SampleBuffer* pitch = nullptr;
  NoiseStreams* noise = nullptr;

  // The voice's pitch at frame i (0 <= i <= 256); 0 at channel level.
  float pitchAt(int i) const { return pitch ? pitch->valueAt(i) : 0.0f; }
};

}  // namespace vellamorn
