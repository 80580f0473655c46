// The base of every sound generator, sound processor and modulator: a node
// with up to four inputs, up to four stereo outputs and a number of modulation
// groups, living in a numbered slot of a DeviceList. An input counts only when
// its source sits in a lower slot, so slot order is the graph's only order and
// it can hold no cycle. A device is built from a DeviceSetup and renders from
// a BlockContext: it never reaches up to the channel or voice that holds it.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "core/sample_buffer.h"
#include "core/state_archive.h"
#include "engine/block_context.h"
#include "engine/device_setup.h"
#include "engine/input_port.h"
#include "engine/mod_group.h"

namespace vellamorn {

class Device {
 public:
  static constexpr std::int32_t kMaxPorts = 4;

  // Each of the declared outputs gets a cleared 2 x 256 buffer; each declared
  // modulation group starts with ten free slots.
  explicit Device(const DeviceSetup& setup);
  virtual ~Device() = default;

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // The operations a class may override, with the base behaviour.
  virtual void render(const BlockContext& /*context*/) {}
  // `index` counts from 1, as in a ParamAddress.
  virtual void setParam(std::int32_t /*index*/, float /*value*/) {}
  virtual void noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {}
  virtual void noteOff() {}
  // At build time only: a class may size its memory here. A class that
  // overrides it calls this one to keep the rate.
  virtual void setSampleRate(float rate) { sampleRate_ = rate; }
  // Whether the output may still carry sound. A class that consults its
  // inputs passes `releasing` on unchanged and latches a true answer
  // (latch()), so that a device shared by several paths is asked once per
  // evaluation.
  virtual bool isSounding(bool /*releasing*/) { return true; }
  // True when every upstream path meets a class that ends its sound by itself
  // before it meets one that never ends.
  virtual bool isSelfEnding();
  // Seconds the chain ending here rings on after its input stops: the longest
  // upstream tail plus this device's own, memoised until clearTailCache.
  float tailTime(const BlockContext& context);
  virtual float ownTailTime(const BlockContext& /*context*/) { return 0.0f; }
  // At build time, after the patch and before prepare: a value the song will
  // give parameter `index` while it plays (each value at least once). A class
  // that sizes its memory by its settings counts it in; the others ignore it.
  virtual void foreseeParam(std::int32_t /*index*/, float /*value*/) {}
  // For a modulator: a bound on the magnitude of its output over the whole
  // song, from its settings, its connections and what foreseeParam told it.
  // Infinity where a class cannot say, as the base does.
  virtual float outputReach() const { return std::numeric_limits<float>::infinity(); }
  // Everything about the device that changes as it plays (settings the song
  // changes included), written when `archive` saves and overwritten when it
  // loads: a device of the same song that loads it renders from there on
  // exactly what this one renders. A class with state of its own overrides
  // it, names its members and calls its base's.
  virtual void state(StateArchive& archive);
  // Runs once, after the channel has built the whole patch and been told what
  // the song will set.
  virtual void prepare() {}
  // Adds what the next render takes from the noise generators, as the graph
  // and settings stand now. A class that draws overrides it with the very
  // conditions its render draws under.
  virtual void countNoiseDraws(NoiseDraws& /*draws*/) const {}

  // What the declaration gave: the slot, the declared ports, outputs and
  // modulation groups.
  std::int32_t slot() const { return slot_; }
  std::int32_t inputCount() const { return inputCount_; }
  std::int32_t outputCount() const { return outputCount_; }
  std::int32_t groupCount() const { return groupCount_; }
  // Hz; 0 until the instrument is built.
  float sampleRate() const { return sampleRate_; }
  // Hz at which a modulator's output must be sampled; 0 for an audio device.
  float controlRate() const { return controlRate_; }

  // Port `i` (0 to kMaxPorts - 1): which device's output it reads, as stored,
  // whether or not it counts.
  const InputPort& input(std::int32_t i) const { return inputs_[i]; }
  // Port `i` reads output `outputIndex` of `source` from now on.
  void connectInput(std::int32_t i, Device* source, std::int32_t outputIndex) { inputs_[i] = {source, outputIndex}; }
  // Port `i` reads nothing from now on.
  void disconnectInput(std::int32_t i) { inputs_[i] = InputPort{}; }
  // True when input `i` is connected to a device in a lower slot; a port to
  // the same or a higher slot counts as unconnected everywhere.
  bool isUpstream(std::int32_t i) const;

  // Output buffer `i`; only the first outputCount() hold arrays.
  SampleBuffer& output(std::int32_t i) { return outputs_[i]; }
  const SampleBuffer& output(std::int32_t i) const { return outputs_[i]; }

  // Modulation group `g` (0 to groupCount() - 1): the routes into one
  // parameter.
  ModGroup& group(std::int32_t g) { return groups_[g]; }
  const ModGroup& group(std::int32_t g) const { return groups_[g]; }

  // What a DeviceList keeps up to date from its output device. Whether this
  // device feeds the output (a class may skip its render when it does not):
  // the list clears it on every device, then marks from the output upstream.
  bool isReachable() const { return reachable_; }
  void clearReachable() { reachable_ = false; }
  // Marks this device and everything upstream of it as feeding the output.
  void markReachable();
  // Cleared on every device before each sounding evaluation.
  void clearSoundingLatch() { soundingLatch_ = false; }
  // Cleared on every device before each tail question, so that a parameter
  // that changes a device's own tail counts at once.
  void clearTailCache() { cachedTail_ = -1.0f; }

 protected:
  // The output buffer that input `i` reads; only valid when isUpstream(i).
  SampleBuffer& inputBuffer(std::int32_t i) const { return inputs_[i].source->output(inputs_[i].outputIndex); }

  void setControlRate(float hz) { controlRate_ = hz; }

  // Whether this device has answered "sounding" in the current evaluation.
  bool latched() const { return soundingLatch_; }
  // Latches a true `sounding`, leaves the latch as it stands otherwise, and
  // returns the latch.
  bool latch(bool sounding) {
    if (sounding) soundingLatch_ = true;
    return soundingLatch_;
  }
  // The sounding rule of a processor with one input: once its input is
  // reported sounding during a release the answer latches to true for this
  // evaluation; otherwise it is the latch as it stands.
  bool soundingFromFirstInput(bool releasing) {
    if (latched()) return true;
    return latch(isUpstream(0) && inputs_[0].source->isSounding(releasing) && releasing);
  }

 private:
  std::int32_t slot_ = 0;
  std::int32_t inputCount_ = 0;
  std::int32_t outputCount_ = 0;
  std::int32_t groupCount_ = 0;
  float sampleRate_ = 0.0f;   // Hz
  float controlRate_ = 0.0f;  // Hz
  InputPort inputs_[kMaxPorts];
  SampleBuffer outputs_[kMaxPorts];
  std::unique_ptr<ModGroup[]> groups_;  // groupCount_ of them
  bool reachable_ = false;      // feeds the list's output device
  bool soundingLatch_ = false;  // answered "sounding" in the current evaluation
  float cachedTail_ = -1.0f;    // seconds; -1 = not computed since the last clearTailCache
};

template <class T>
Device* createDevice(const DeviceSetup& setup) {
  return new T(setup);
}

// Destroys a device that a DeviceInfo's create function built.
inline void destroyDevice(Device* device) { delete device; }

}  // namespace vellamorn
