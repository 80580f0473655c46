// Costs of the spectral wavetable oscillator: the table builds that happen
// at start-up (normal and pad mode), one block of one voice playing four
// unison copies or a pad, and the start-up of a channel pair with one normal
// and one pad owner, with the memory it leaves resident.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/bench_support.h"
#include "core/memory.h"
#include "devices/spectral_oscillator.h"
#include "dsp/wave_table_set.h"
#include "engine/channel.h"
#include "engine/command.h"
#include "engine/param_address.h"
#include "engine/voice.h"

namespace vellamorn {
namespace {

void setParam(Channel& channel, std::int32_t scope, std::int32_t slot, std::int32_t index, float value) {
  channel.pushSetParam(ParamAddress::parameter(scope, slot, index), value);
}

// A channel as a patch builds it: the oscillator in voice slot 0 into the
// voice's mixer, the voice bus into the gain stage. The spectrum is a
// sawtooth tilted down by 3 dB per octave; the pad spreads each harmonic by
// a Gaussian and detunes it, as pads in songs do.
Channel* spectralChannel(bool pad) {
  Channel* channel = benchChannel();
  channel->pushDevice(deviceCommand(kVoiceAudioScope, DeviceCommand::OpCreate, 16, 0));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, DeviceCommand::OpCreate, 3, 32));
  channel->pushDevice(deviceCommand(kVoiceAudioScope, DeviceCommand::OpConnect, 0, 0, 32));
  channel->pushDevice(deviceCommand(kChannelAudioScope, DeviceCommand::OpCreate, 4, 0));
  channel->pushDevice(deviceCommand(kChannelAudioScope, DeviceCommand::OpCreate, 5, 29));
  channel->pushDevice(deviceCommand(kChannelAudioScope, DeviceCommand::OpConnect, 0, 0, 29));
  setParam(*channel, kVoiceAudioScope, 0, 6, pad ? 1.0f : 0.0f);
  setParam(*channel, kVoiceAudioScope, 0, 8, 0.0f);
  setParam(*channel, kVoiceAudioScope, 0, 9, 0.02f);
  setParam(*channel, kVoiceAudioScope, 0, 10, 1.0f);
  setParam(*channel, kVoiceAudioScope, 0, 11, 0.003f);
  setParam(*channel, kVoiceAudioScope, 0, 12, 1.0f);
  setParam(*channel, kVoiceAudioScope, 0, 13, 7.0f);
  setParam(*channel, kVoiceAudioScope, 0, 14, 1.0f);
  setParam(*channel, kVoiceAudioScope, 0, 18, 9.0f);
  setParam(*channel, kVoiceAudioScope, 0, 20, -3.0f);
  channel->executeCommands();
  return channel;
}

SpectralOscillator& instance(Channel& channel, int voice) {
  return *static_cast<SpectralOscillator*>(channel.voice(voice).audioDevices().at(0));
}

void BM_SpectralBuild(benchmark::State& state) {
  const bool pad = state.range(0) == 1;
  Channel* channel = spectralChannel(pad);
  SpectralOscillator& owner = instance(*channel, 0);
  for (auto _ : state) {
    owner.setParam(15, 0.0f);  // any table setting marks the tables for a rebuild
    owner.prepare();
    benchmark::DoNotOptimize(owner.sharedTables()->tables.levels[0]->samples[0]);
  }
  state.SetLabel(pad ? "pad" : "normal");
}
BENCHMARK(BM_SpectralBuild)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectralBuild)->Arg(1)->Unit(benchmark::kMillisecond);

// One block of one (non-owner) voice: argument 0 plays unison mode 2 (four
// oscillators), 1 plays a pad in stereo (two).
void BM_SpectralBlock(benchmark::State& state) {
  const bool pad = state.range(0) == 1;
  Channel* channel = spectralChannel(pad);
  channel->finishPatch();
  SpectralOscillator& osc = instance(*channel, 1);
  osc.markReachable();
  osc.setParam(3, 2.0f);
  osc.setParam(4, 0.01f);
  osc.setParam(5, 0.003f);
  osc.setParam(7, 1.0f);
  SampleBuffer pitch;
  const BlockContext context = heldPitchContext(*channel, pitch, 57.0f);
  osc.noteOn(57, 127);
  for (auto _ : state) {
    osc.render(context);
    benchmark::DoNotOptimize(osc.output(0).data[0][0]);
  }
  state.SetLabel(pad ? "pad, stereo" : "unison mode 2");
}
BENCHMARK(BM_SpectralBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Megabytes of a "VmRSS:" or "VmHWM:" line of /proc/self/status; 0 where
// there is none.
double statusMegabytes(const char* key) {
  double kb = 0.0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atof(line + std::strlen(key));
    }
    std::fclose(f);
  }
  return kb / 1024.0;
}

// The player's start-up for spectral channels: building the patches and
// preparing them (the table builds), with the growth of resident memory.
// Arguments: channels with a normal-mode owner, channels with a pad-mode
// owner. Run one case alone (--benchmark_filter) for the process's peak to be
// that case's own.
void BM_SpectralStartUp(benchmark::State& state) {
  const auto normalCount = static_cast<int>(state.range(0));
  const auto padCount = static_cast<int>(state.range(1));
  for (auto _ : state) {
    const double rssBefore = statusMegabytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < normalCount + padCount; ++i) {
      Channel* channel = spectralChannel(i >= normalCount);
      channel->finishPatch();
      benchmark::DoNotOptimize(channel);
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["rss_grow_MB"] = statusMegabytes("VmRSS:") - rssBefore;
    state.counters["peak_MB"] = statusMegabytes("VmHWM:");
  }
}
BENCHMARK(BM_SpectralStartUp)
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellamorn
