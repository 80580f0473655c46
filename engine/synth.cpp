#include "engine/synth.h"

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
    Channel* channel = new Channel(*registry_, *tables_, noise_);
    channel->setSampleRate(kSampleRate);
    channel->setTempo(song_->songTempo);
    hostChannels[i] = channel;
  }
  decodePatch(*patch_, hostChannels);
  for (Channel* channel : hostChannels) {
    channel->executeCommands();
    channel->finishPatch();
  }
  sequencer_.prepareSong(hostChannels);
}

void Synth::renderMix() {
  sequencer_.sequencerStep();
  masterMix.clear();
  if (channelOutputs_) {
    // x + 0 is x for every mix sample (the mix starts at +0 and a sum is -0
    // only when both terms are), so a channel that renders nothing, or a
    // buffer holding +0 where the channel gave -0, leaves the mix unchanged.
    for (int i = 0; i < kChannelCount; ++i) {
      channelOutputs_[i].clear();
      hostChannels[i]->render(channelOutputs_[i]);
      if (mixChannels_ >> i & 1u) channelOutputs_[i].addTo(masterMix);
    }
  } else if (mixChannels_ != kAllChannels) {
    for (int i = 0; i < kChannelCount; ++i) {
      if (mixChannels_ >> i & 1u) {
        hostChannels[i]->render(masterMix);
      } else {
        leftOut_.clear();
        hostChannels[i]->render(leftOut_);
      }
    }
  } else {
    for (Channel* channel : hostChannels) channel->render(masterMix);
  }
  for (Channel* channel : hostChannels) {
    channel->advanceBeat(kBlockSeconds);
  }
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

}  // namespace vellamorn
