// One instrument of the song: it executes the commands queued for it, renders
// its voices and devices once per block and adds its output into the mix.
#pragma once

#include <cstdint>

#include "engine/sample_buffer.h"

namespace vellamorn {

class Channel {
 public:
  // The first channel constructed also builds the shared tables.
  Channel();

  void setSampleRate(float rate);
  void setBlockSize(int frames);

  // Executes and empties the command queue.
  void executeCommands();
  // Lets every device prepare itself once the patch is in place.
  void finishPatch();
  // One block: execute the queued commands, then, while active, render and
  // add the channel's output into `mix` (2 x 256 frames).
  void render(SampleBuffer& mix);

  float tempo = 0.0f;           // beats per minute
  float beatsPerSecond = 0.0f;  // tempo / 60
  float beatPosition = 0.0f;    // beats since the start of the song
  bool active = false;
  float sampleRate = 0.0f;  // Hz
  std::int32_t blockSize = 0;  // frames
};

}  // namespace vellamorn
