// The base of every sound generator, sound processor and modulator: a node
// with up to four inputs, up to four stereo outputs and a number of modulation
// groups, living in a numbered slot of a DeviceList. An input counts only when
// its source sits in a lower slot, so slot order is the graph's only order and
// it can hold no cycle. A device is built from a DeviceSetup and renders from
// a BlockContext: it never reaches up to the channel or voice that holds it.
#pragma once

#include <cstdint>

#include "core/memory.h"
#include "core/sample_buffer.h"
#include "engine/block_context.h"
#include "engine/device_setup.h"
#include "engine/input_port.h"

namespace vellamorn {

struct ModGroup;

class Device {
 public:
  static constexpr std::int32_t kMaxPorts = 4;

  // Each of the declared outputs gets a cleared 2 x 256 buffer; each declared
  // modulation group starts with ten free slots.
  explicit Device(const DeviceSetup& setup);
  virtual ~Device();

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The operations a class may override, with the base behaviour.
  virtual void render(const BlockContext& /*context*/) {}
  // `index` counts from 1, as in a ParamAddress.
  virtual void setParam(std::int32_t /*index*/, float /*value*/) {}
  virtual void noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {}
  virtual void noteOff() {}
  // At build time only: a class may size its memory here.
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  // Whether the output may still carry sound. A class that consults its
  // inputs passes `releasing` on unchanged and sets `soundingLatch` when it
  // answers true.
  virtual bool isSounding(bool /*releasing*/) { return true; }
  // True when every upstream path meets a class that ends its sound by itself
  // before it meets one that never ends.
  virtual bool isSelfEnding();
  // Seconds the chain ending here rings on after its input stops: the longest
  // upstream tail plus this device's own, memoised in `cachedTail`.
  float tailTime(const BlockContext& context);
  virtual float ownTailTime(const BlockContext& /*context*/) { return 0.0f; }
  // Runs once, after the channel has built the whole patch.
  virtual void prepare() {}

  // True when input `i` is connected to a device in a lower slot; a port to
  // the same or a higher slot counts as unconnected everywhere.
  bool isUpstream(std::int32_t i) const;
  // Marks this device and everything upstream of it as feeding the output.
  void markReachable();
  // The output buffer that input `i` reads; only valid when isUpstream(i).
  SampleBuffer& inputBuffer(std::int32_t i) const {
    return inputs[i].source->outputs[inputs[i].outputIndex];
  }

  float controlRate = 0.0f;  // Hz at which a modulator's output must be sampled
  ModGroup** modGroups = nullptr;
  float sampleRate = 0.0f;     // Hz
  std::int32_t inputCount = 0;
  std::int32_t outputCount = 0;
  std::int32_t groupCount = 0;
  std::int32_t slot = 0;
  InputPort inputs[kMaxPorts];
  SampleBuffer outputs[kMaxPorts];
  bool reachable = false;      // feeds the list's output device
  bool soundingLatch = false;  // answered "sounding" in the current evaluation
  float cachedTail = -1.0f;    // seconds; -1 = not computed since the last invalidation

 protected:
  // The sounding rule of a processor with one input: once its input is
  // reported sounding during a release the answer latches to true for this
  // evaluation; otherwise it is the latch as it stands.
  bool soundingFromFirstInput(bool releasing) {
    if (soundingLatch) return true;
    if (isUpstream(0) && inputs[0].source->isSounding(releasing) && releasing) soundingLatch = true;
    return soundingLatch;
  }
};

template <class T>
Device* createDevice(const DeviceSetup& setup) {
  return new T(setup);
}

// Destroys a device that a DeviceInfo's create function built.
inline void destroyDevice(Device* device) { delete device; }

}  // namespace vellamorn
