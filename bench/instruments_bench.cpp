// Costs per 256-frame block of the first instruments: the oscillator in each
// waveform, the filter per mode and slope (steady and with a four-point
// cutoff modulation), the amplitude envelope, the three modulators, and a
// whole oscillator-filter-envelope channel with 1 and 8 sounding voices.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "core/memory.h"
#include "devices/amp_envelope.h"
#include "devices/filter.h"
#include "devices/oscillator.h"
#include "engine/channel.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/param_address.h"
#include "engine/voice.h"
#include "modulators/envelope_modulator.h"
#include "modulators/lfo.h"
#include "modulators/sample_and_hold.h"

namespace vellamorn {
namespace {

// A bright stereo source standing in for anything upstream.
class BenchSource final : public Device {
 public:
  // Alternates 0.3 and -0.2, which is a 0.05 offset plus a 0.25 square wave at half the sample
  // rate.
  explicit BenchSource(const DeviceSetup& setup) : Device(setup) {}
  void render(const BlockContext&) override {
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j) output(0).data[c][j] = (j & 1) ? 0.3f : -0.2f;
  }
};

inline constexpr DeviceInfo kBenchSourceDevice{"benchsource", false, 0, true, true, 0, 1, {}, {}, nullptr};

// A channel at the song's tempo.
Channel* songChannel() {
  // 427 is the value the effects benchmarks turn into 427 / 60 beats per second.
  Channel* channel = benchChannel();
  channel->setTempo(427.0f);
  return channel;
}

// A device of type `info` in `slot`, in the channel's first voice or at
// channel level.
template <class T>
T* benchDevice(const DeviceInfo& info, std::int32_t slot, bool inVoice) {
  // An in-voice device is also set up as the first voice, matching voice 0, whose context the
  // benchmarks render with. These devices bypass the channel's commands and finishPatch, so the
  // sample rate and reachability are set here.
  T* device = new T(benchSetup(info, slot, inVoice, inVoice));
  device->setSampleRate(44100.0f);
  device->markReachable();
  return device;
}

void BM_Oscillator(benchmark::State& state) {
  Channel* channel = songChannel();
  SampleBuffer pitch;
  // The pitch sits in a local one-point buffer with a 256-frame step, so a single point holds note
  // 81 for the whole block.
  const BlockContext context = heldPitchContext(*channel, pitch, 81.0f);  // 880 Hz: many corrections
  auto* osc = benchDevice<Oscillator>(kOscillatorDevice, 0, true);
  // DenseRange(0, 3) passes each waveform value 0 to 3 to parameter 1.
  osc->setParam(1, static_cast<float>(state.range(0)));
  osc->setParam(4, 0.3f);
  osc->setParam(5, 1.0f);
  osc->setParam(6, -10.0f);
  osc->setParam(7, 0.2f);
  // Note 81 matches the held pitch.
  osc->noteOn(81, 127);
  for (auto _ : state) {
    osc->render(context);
    benchmark::DoNotOptimize(osc->output(0).data[0]);
  }
}
BENCHMARK(BM_Oscillator)->ArgName("waveform")->DenseRange(0, 3);

// range(0): mode, range(1): slope, range(2): 1 with a four-point cutoff
// modulation (coefficients recomputed four times per block and channel).
void BM_Filter(benchmark::State& state) {
  Channel* channel = songChannel();
  const BlockContext context = channel->blockContext();
  // A standalone list with the channel audio layout: the source in slot 1 and the filter in slot
  // 29.
  DeviceList list{kChannelAudioLayout.capacity};
  list.setLayout(kChannelAudioLayout);
  auto* source = new BenchSource(benchSetup(kBenchSourceDevice, 1, false));
  list.place(1, source);
  auto* filter = benchDevice<Filter>(kFilterDevice, 29, false);
  list.place(29, filter);
  // Fields not set stay zero, so type and targetInput are 0 and the source feeds filter input 0.
  DeviceCommand connect{};
  connect.scope = kChannelAudioScope;
  connect.op = DeviceCommand::OpConnect;
  connect.slot = 1;
  connect.targetSlot = 29;
  list.connect(connect);
  filter->setParam(1, static_cast<float>(state.range(0)));
  filter->setParam(2, static_cast<float>(state.range(1)));
  filter->setParam(3, 70.0f);
  filter->setParam(4, 6.0f);
  filter->setParam(6, 1.0f);
  DeviceList modulators{kChannelModulatorLayout.capacity};
  if (state.range(2) != 0) {
    // Rendered once, before timing, in voice 0's context; the loop never renders it again, so
    // every timed block reads the same block of points from it.
    auto* env = new EnvelopeModulator(benchSetup(kEnvelopeModulatorDevice, 20, true));
    env->setSampleRate(44100.0f);
    env->setParam(5, 1.0f);
    env->noteOn(60, 100);
    env->render(voiceContext(*channel, channel->voice(0)));
    // Wired straight into slot 0 of the filter's group 0 at amount 12, without going through
    // applyRouteToGroup.
    filter->group(0).slots[0].source = env;
    filter->group(0).slots[0].amount = 12.0f;
  }
  for (auto _ : state) {
    // Renders the source, then the filter, in the list's slot order.
    list.renderAll(context);
    benchmark::DoNotOptimize(filter->output(0).data[0]);
  }
}
BENCHMARK(BM_Filter)->ArgNames({"mode", "slope", "modulated"})->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {0, 1}});

void BM_AmpEnvelope(benchmark::State& state) {
  Channel* channel = songChannel();
  const BlockContext context = voiceContext(*channel, channel->voice(0));
  DeviceList list{kVoiceAudioLayout.capacity};
  list.setLayout(kVoiceAudioLayout);
  list.place(0, new BenchSource(benchSetup(kBenchSourceDevice, 0, true, true)));
  auto* env = benchDevice<AmpEnvelope>(kAmpEnvelopeDevice, 32, true);
  list.place(32, env);
  // Scope and slot stay zero, which connects slot 0, the source, to the envelope in slot 32.
  DeviceCommand connect{};
  connect.op = DeviceCommand::OpConnect;
  connect.targetSlot = 32;
  list.connect(connect);
  env->setParam(5, 0.01f);
  env->setParam(6, 1000.0f);  // stays in its decay
  env->setParam(7, -12.0f);
  // Starts every device in the list at note 60; no note-off follows, so the envelope goes on from
  // one block into the next.
  list.noteOnAll(60, 100);
  for (auto _ : state) {
    list.renderAll(context);
    benchmark::DoNotOptimize(env->output(0).data[0]);
  }
}
BENCHMARK(BM_AmpEnvelope);

void BM_Lfo(benchmark::State& state) {
  // At channel level it takes its phase from the song position each block.
  Channel* channel = songChannel();
  BlockContext context = channel->blockContext();
  auto* lfo = benchDevice<Lfo>(kLfoDevice, 2, false);
  lfo->setParam(3, static_cast<float>(state.range(0)));  // Hz: sets the number of points
  lfo->setParam(4, 1.0f);
  for (auto _ : state) {
    lfo->render(context);
    // 0.04 beats a block is close to one block's 427 / 60 * 256 / 44100 = 0.0413 beats, so the
    // phase moves about as it would in the song.
    context.beatPosition += 0.04f;
    benchmark::DoNotOptimize(lfo->output(0).data[0]);
  }
}
BENCHMARK(BM_Lfo)->ArgName("hz")->Arg(2)->Arg(20)->Arg(200);

void BM_EnvelopeModulator(benchmark::State& state) {
  Channel* channel = songChannel();
  const BlockContext context = voiceContext(*channel, channel->voice(0));
  auto* env = benchDevice<EnvelopeModulator>(kEnvelopeModulatorDevice, 20, true);
  env->setParam(5, 0.5f);
  env->setParam(6, 1000.0f);
  // One note-on before timing and none after, so each timed block continues the envelope from
  // where the last one left it.
  env->noteOn(60, 100);
  for (auto _ : state) {
    env->render(context);
    benchmark::DoNotOptimize(env->output(0).data[0]);
  }
}
BENCHMARK(BM_EnvelopeModulator);

void BM_SampleAndHold(benchmark::State& state) {
  Channel* channel = songChannel();
  const BlockContext context = voiceContext(*channel, channel->voice(0));
  auto* sh = benchDevice<SampleAndHold>(kSampleAndHoldDevice, 20, true);
  // It gets no note-on, so it renders from the state it was built in.
  sh->setParam(2, 50.0f);
  sh->setParam(3, 1.0f);
  for (auto _ : state) {
    sh->render(context);
    benchmark::DoNotOptimize(sh->output(0).data[0]);
  }
}
BENCHMARK(BM_SampleAndHold);

// A whole channel: oscillator -> filter -> envelope -> gain in every voice.
void BM_InstrumentChannel(benchmark::State& state) {
  Channel* channel = songChannel();
  const std::int32_t create = DeviceCommand::OpCreate;
  const std::int32_t connect = DeviceCommand::OpConnect;
  // The creates are queued before the connects that name their slots, and nothing, parameters
  // included, takes effect until executeCommands. finishPatch comes after, once the patch is
  // complete.
  channel->pushDevice(deviceCommand(kVoiceAudioScope, create, 0, 0));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, create, 1, 1));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, create, 2, 2));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, create, 5, 32));
  channel->pushDevice(deviceCommand(kChannelAudioScope, create, 4, 0));
  channel->pushDevice(deviceCommand(kChannelAudioScope, create, 5, 29));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, connect, 0, 0, 1));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, connect, 0, 1, 2));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, connect, 0, 2, 32));
  channel->pushDevice(deviceCommand(kChannelAudioScope, connect, 0, 0, 29));
  // These parameters go to voice slots 1 and 2, the second and third devices created above.
  channel->pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 1, 2), 2.0f);
  channel->pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 1, 3), 30.0f);
  channel->pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 2, 5), 0.01f);
  channel->pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 2, 6), 1000.0f);
  channel->pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 2, 7), -6.0f);
  channel->executeCommands();
  channel->finishPatch();
  // Note numbers 40, 43, 46 and so on: with 8 voices the notes run from 40 to 61.
  for (int n = 0; n < state.range(0); ++n) channel->pushNoteOn(40 + 3 * n, 100);
  SampleBuffer mix;
  mix.init(2, 256);
  for (auto _ : state) {
    mix.clear();
    channel->render(mix);
    benchmark::DoNotOptimize(mix.data[0]);
  }
}
BENCHMARK(BM_InstrumentChannel)->ArgName("voices")->Arg(1)->Arg(8);

}  // namespace
}  // namespace vellamorn
