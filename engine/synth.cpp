#include "engine/synth.h"

#include <chrono>
#include <cmath>

#include "dsp/fast_math.h"
#include "song/patch_decoder.h"

namespace vellamorn {

namespace {
constexpr double kPcmScale = 32767.0;
}  // namespace

std::int16_t pcmSample(float mix) {
  // The channels never pass NaN on, but a cast of NaN to an integer would be
  // undefined, so it is silence here too.
  if (std::isnan(mix)) return 0;
  const float level = static_cast<float>(clamp(static_cast<double>(mix) * kMixScale, -1.0, 1.0));
  // The product of a float and 32767 is exact in double precision, so the
  // truncation sees the true value.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(static_cast<double>(level) * kPcmScale));
}

Synth::~Synth() {
  for (Channel*& channel : hostChannels) {
    delete channel;
    channel = nullptr;
  }
}

void Synth::startUp() {
  masterMix.init(2, kBlockFrames);
  leftOut_.init(2, kBlockFrames);
  if (!tables_) {
    ownTables_ = std::make_unique<SharedTables>();
    tables_ = ownTables_.get();
  }
  for (int i = 0; i < kChannelCount; ++i) {
    Channel* channel = new Channel(*registry_, *tables_, channelNoise_[i]);
    channel->setSampleRate(kSampleRate);
    channel->setTempo(song_->songTempo);
    hostChannels[i] = channel;
  }
  decodePatch(*patch_, hostChannels);
  for (Channel* channel : hostChannels) channel->executeCommands();
  // The devices prepare knowing every value the song will set.
  sequencer_.prepareSong(hostChannels);
  sequencer_.foreseeParams();
  for (Channel* channel : hostChannels) channel->finishPatch();
  if (threads_ > 1) {
    for (SampleBuffer& buffer : ownOutputs_) buffer.init(2, kBlockFrames);
    for (int i = 0; i < kChannelCount; ++i) crewOrder_[i] = i;
    crew_ = std::make_unique<RenderCrew>(threads_, &Synth::renderChannelJob, this, kChannelCount);
  }
}

NoiseStreams Synth::startChannel(int i) {
  channelNoise_[i] = noise_;
  // The queue may steal a voice, whose faded block draws noise here.
  hostChannels[i]->startBlock();
  NoiseDraws draws;
  hostChannels[i]->countNoiseDraws(draws);
  return advancedBy(channelNoise_[i], draws);
}

void Synth::renderMix() {
  sequencer_.sequencerStep();
  masterMix.clear();
  if (crew_) {
    renderSideBySide();
  } else {
    renderInOrder();
  }
  for (Channel* channel : hostChannels) {
    channel->advanceBeat(kBlockSeconds);
  }
}

void Synth::renderChannelJob(void* synth, int job) {
  Synth& self = *static_cast<Synth*>(synth);
  const int index = self.crewOrder_[job];
  const auto started = std::chrono::steady_clock::now();
  SampleBuffer& out = self.sideBySideOutputs_[index];
  out.clear();
  self.hostChannels[index]->renderBlock(out);
  // Smoothed over a few blocks: a thread descheduled once says little about
  // the channel's next block.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  self.channelCost_[index] = 0.75 * self.channelCost_[index] + 0.25 * seconds;
}

void Synth::renderSideBySide() {
  // Every channel's place in the noise sequence first, in channel order;
  // then the channels render on the crew, each into a buffer of its own;
  // then the buffers are added in channel order, as the capture below does.
  bool missed = false;
  for (int i = 0; i < kChannelCount; ++i) {
    plannedNoise_[i] = startChannel(i);
    noise_ = plannedNoise_[i];
  }
  sideBySideOutputs_ = channelOutputs_ ? channelOutputs_ : ownOutputs_;
  // Dearest first; a few entries, mostly in order already from the last
  // block.
  for (int k = 1; k < kChannelCount; ++k) {
    const int index = crewOrder_[k];
    int j = k;
    for (; j > 0 && channelCost_[crewOrder_[j - 1]] < channelCost_[index]; --j) crewOrder_[j] = crewOrder_[j - 1];
    crewOrder_[j] = index;
  }
  crew_->run();
  Channel::finishBlocks(hostChannels, kChannelCount);
  for (int i = 0; i < kChannelCount; ++i) {
    if (!(channelNoise_[i] == plannedNoise_[i])) missed = true;
    if (mixChannels_ >> i & 1u) sideBySideOutputs_[i].addTo(masterMix);
  }
  if (missed) ++noiseCountMisses_;
}

void Synth::renderInOrder() {
  // Each channel continues the sequence where the one before it stopped,
  // whatever the count said; the count is only checked.
  bool missed = false;
  const auto render = [&](int i, SampleBuffer& out) {
    const NoiseStreams planned = startChannel(i);
    hostChannels[i]->renderBlock(out);
    if (!(channelNoise_[i] == planned)) missed = true;
    noise_ = channelNoise_[i];
  };
  if (channelOutputs_) {
    // x + 0 is x for every mix sample (the mix starts at +0 and a sum is -0
    // only when both terms are), so a channel that renders nothing, or a
    // buffer holding +0 where the channel gave -0, leaves the mix unchanged.
    for (int i = 0; i < kChannelCount; ++i) {
      channelOutputs_[i].clear();
      render(i, channelOutputs_[i]);
      if (mixChannels_ >> i & 1u) channelOutputs_[i].addTo(masterMix);
    }
  } else if (mixChannels_ != kAllChannels) {
    for (int i = 0; i < kChannelCount; ++i) {
      if (mixChannels_ >> i & 1u) {
        render(i, masterMix);
      } else {
        leftOut_.clear();
        render(i, leftOut_);
      }
    }
  } else {
    for (int i = 0; i < kChannelCount; ++i) render(i, masterMix);
  }
  Channel::finishBlocks(hostChannels, kChannelCount);
  if (missed) ++noiseCountMisses_;
}

void Synth::renderBlock(std::int16_t* out) {
  renderMix();
  const float* left = masterMix.data[0];
  const float* right = masterMix.data[1];
  for (int k = 0; k < kBlockFrames; ++k) {
    out[2 * k] = pcmSample(left[k]);
    out[2 * k + 1] = pcmSample(right[k]);
  }
}

bool Synth::anyActive() const {
  for (const Channel* channel : hostChannels) {
    if (channel->isActive()) return true;
  }
  return false;
}

bool Synth::keepPlaying() const {
  return sequencer_.songPosition < song_->orderPositions - 1 || sequencer_.eventsPending() || anyActive();
}

void Synth::replaceSong(const SongTables& song, const PatchTables& patch) {
  song_ = &song;
  patch_ = &patch;
  sequencer_.replaceSong(song);
}

void Synth::state(StateArchive& archive) {
  archive.value(noise_);
  archive.value(channelNoise_);
  archive.value(plannedNoise_);
  archive.value(noiseCountMisses_);
  sequencer_.state(archive);
  for (Channel* channel : hostChannels) channel->state(archive);
}

}  // namespace vellamorn
