// The whole synthesizer as the host drives it: the fourteen channels, the
// song's sequencer and the master mix, rendered one block at a time into
// 16-bit PCM. The player and the offline renderer share it, so both produce
// the same samples.
#pragma once

#include <cstdint>
#include <memory>

#include "core/audio_format.h"
#include "core/sample_buffer.h"
#include "core/state_archive.h"
#include "engine/channel.h"
#include "engine/device_info.h"
#include "engine/noise_streams.h"
#include "engine/render_crew.h"
#include "engine/shared_tables.h"
#include "song/patch_tables.h"
#include "song/sequencer.h"
#include "song/song_tables.h"

namespace vellamorn {

inline constexpr int kChannelCount = kTrackCount;
static_assert(kChannelCount == kPatchChannelCount, "channel c plays track c with instrument c");

// A set of channels, bit c for channel c; every channel is in kAllChannels.
inline constexpr std::uint32_t kAllChannels = (std::uint32_t{1} << kChannelCount) - 1;

// Something that renders the stream block by block.
class BlockRenderer {
 public:
  // One block of 256 interleaved stereo frames (1024 bytes) into `out`.
  virtual void renderBlock(std::int16_t* out) = 0;

 protected:
  ~BlockRenderer() = default;
};

// The mix's scale on its way to 16 bits.
inline constexpr double kMixScale = 0.707;

// Converts one mix sample to 16 bits: scaled by 0.707 and clipped to
// [-1, 1] in double precision, rounded to single precision, times 32767,
// truncated toward zero.
std::int16_t pcmSample(float mix);

class Synth final : public BlockRenderer {
 public:
  // Plays `song` with the instruments of `patch`, built from the device
  // types of `registry`; all three must outlive the synth.
  Synth(const SongTables& song, const PatchTables& patch, const DeviceRegistry& registry)
      : song_(&song), patch_(&patch), registry_(&registry), sequencer_(song) {}
  // The same, reading `tables` (which must outlive the synth) instead of
  // building its own: many short-lived synths can then share one set.
  Synth(const SongTables& song, const PatchTables& patch, const DeviceRegistry& registry,
        const SharedTables& tables)
      : song_(&song), patch_(&patch), registry_(&registry), tables_(&tables), sequencer_(song) {}
  ~Synth();
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  // Renders each block's channels on `threads` threads, the calling one
  // included, and adds them into the mix in channel order: the samples are
  // the same for every count. Before startUp; 1 (the default) starts no
  // thread.
  void setThreads(int threads) { threads_ = threads < 1 ? 1 : threads; }
  int threads() const { return threads_; }

  // Builds the mix and the channels, pushes, executes and prepares the
  // patch and prepares the song, in the player's start-up order.
  void startUp();
  // Everything about the synthesizer that changes as it plays, between two
  // blocks: the noise streams, the sequencer's place and every channel
  // (Channel::state). A synth started up on the same song and tables that
  // loads it renders from there on exactly what this one renders. The
  // channels to mix, the capture and the threads are the host's, not the
  // song's, and stay as they are.
  void state(StateArchive& archive);
  // Plays another version of its song from here on, one with the same
  // instruments, tempo and rows and the same parameter values: a synth
  // started up on either is the same synth, so a state of one loads into it.
  // `song` and `patch` must outlive the synth.
  void replaceSong(const SongTables& song, const PatchTables& patch);

  void renderBlock(std::int16_t* out) override;
  // The same block into mix() alone, with no conversion to 16 bits: for a
  // render nobody hears (the part of the song before an excerpt begins).
  void renderMix();

  // From the next block on, each channel renders into its own buffer of
  // `outputs` (kChannelCount buffers of 2 x 256 frames, owned by the caller),
  // which is then added into the mix in channel order: the mix's samples stay
  // bit for bit what they are without it, and each buffer holds what its
  // channel added (silence when it rendered nothing). Null turns it off.
  void captureChannels(SampleBuffer* outputs) { channelOutputs_ = outputs; }

  // From the next block on, only the channels of `channels` are added into
  // the mix. The others still render every block into a buffer of their own
  // (their notes, tails and the noise they draw from the shared generators
  // go on exactly as before), so leaving a channel out changes no sample of
  // any other; a captured buffer still holds what its channel rendered.
  void setMixChannels(std::uint32_t channels) { mixChannels_ = channels & kAllChannels; }
  std::uint32_t mixChannels() const { return mixChannels_; }

  bool anyActive() const;
  // The song goes on while any position but its last plays, while the last
  // still has events to push, or while any channel still sounds. A song whose
  // last position holds only note-offs at row 0 ends in that position's first
  // block, or as soon as its tails have died away.
  bool keepPlaying() const;

  // Blocks in which some channel took another number of noise values than
  // the engine counted before rendering it. Always 0 unless a device's count
  // is wrong; on more than one thread such a block's samples would then
  // differ from a single thread's.
  std::int64_t noiseCountMisses() const { return noiseCountMisses_; }

  // Channel `index`'s recent cost per block in seconds, smoothed over a few
  // blocks, as the crew orders its jobs by; kept only on more than one
  // thread (0 on one).
  double channelCost(int index) const { return channelCost_[index]; }

  Channel& channel(int index) { return *hostChannels[index]; }
  const Sequencer& sequencer() const { return sequencer_; }
  SampleBuffer& mix() { return masterMix; }

 private:
  const SongTables* song_;
  const PatchTables* patch_;
  const DeviceRegistry* registry_;
  // Every channel reads them; built at start-up unless they were handed in.
  const SharedTables* tables_ = nullptr;
  std::unique_ptr<SharedTables> ownTables_;
  void renderInOrder();
  void renderSideBySide();
  // Starts channel i's block: its generators continue from noise_, which
  // moves on by what the block will take; returns where the channel's
  // generators must then stand.
  NoiseStreams startChannel(int i);
  static void renderChannelJob(void* synth, int index);

  // The generators every block draws from, in channel and render order:
  // where the sequence stands between channels.
  NoiseStreams noise_;
  // Each channel's generators during a block, and where they must end.
  NoiseStreams channelNoise_[kChannelCount];
  NoiseStreams plannedNoise_[kChannelCount];
  std::int64_t noiseCountMisses_ = 0;
  int threads_ = 1;
  std::unique_ptr<RenderCrew> crew_;
  // Where each channel renders on the crew when nothing captures it.
  SampleBuffer ownOutputs_[kChannelCount];
  SampleBuffer* sideBySideOutputs_ = nullptr;
  // Each channel's recent cost per block (seconds, smoothed), and the order
  // the crew takes the channels in: the dearest first, so that no thread is
  // left with a dear channel once the others have run out of work.
  double channelCost_[kChannelCount] = {};
  int crewOrder_[kChannelCount] = {};
  SampleBuffer masterMix;
  Channel* hostChannels[kChannelCount] = {};
  Sequencer sequencer_;
  SampleBuffer* channelOutputs_ = nullptr;
  std::uint32_t mixChannels_ = kAllChannels;
  // Where a channel left out of the mix renders when nothing captures it.
  SampleBuffer leftOut_;
};

}  // namespace vellamorn
