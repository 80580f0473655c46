// Writes each channel's contribution to the mix as an audio file of its own
// (a "stem"), converted exactly as the mix is: scaled by 0.707, clipped and
// made 16-bit (or the depth the output is written at). One file per channel, named after its label
// ("stems/00-bass.wav"); like the main output, every file is written under a
// temporary name and takes its own only when all of them are complete. A
// channel that stays silent throughout (every sample 0) gets no file, nor does
// one without an instrument: no file is even begun for it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core/sample_buffer.h"
#include "engine/synth.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/sample_converter.h"
#include "tools/songc/channel_labels.h"

namespace vellamorn {

class StemWriter {
 public:
  StemWriter() = default;
  StemWriter(const StemWriter&) = delete;
  StemWriter& operator=(const StemWriter&) = delete;
  // Drops every unfinished file, and the folders open created.
  ~StemWriter();

  // Creates `dir` if it is missing and one temporary file per channel in
  // `format`, named with the format's name as extension. False with error() set.
  // Only the channels of `channels` (bit c for channel c: those with an
  // instrument) get a file; with `dither`, each stem is dithered as the mix is.
  // Every file gets `tags`, as the mix's file does.
  bool open(const std::string& dir, const ChannelLabels& labels, const OutputFormat& format,
            std::uint32_t channels = kAllChannels, bool dither = false, const AudioTags& tags = {});
  // Appends `frames` frames from frame `first` of one block of every
  // channel: `outputs` holds kChannelCount buffers of 2 x 256 frames, as
  // Synth::captureChannels fills them.
  bool write(const SampleBuffer* outputs, int first = 0, int frames = kBlockFrames);
  // Finishes every file under its temporary name.
  bool finish();
  // Gives the file of every channel that sounded its final name and drops
  // the silent ones.
  bool commit();
  void abandon();

  // After commit: how many files were written, and how many channels with
  // an instrument stayed silent and were left out.
  int writtenCount() const { return written_; }
  int silentCount() const { return std::popcount(channels_) - written_; }

  // The final path of channel `channel`'s file.
  const std::string& path(int channel) const { return paths_[channel]; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);
  void forgetFolders();
  bool has(int channel) const { return (channels_ >> channel & 1u) != 0; }

  std::array<AudioFileWriter, kChannelCount> files_;
  std::array<std::string, kChannelCount> paths_;
  std::array<bool, kChannelCount> sounded_ = {};
  std::array<SampleConverter, kChannelCount> converters_;
  int written_ = 0;
  std::uint32_t channels_ = kAllChannels;
  std::vector<std::string> createdDirs_;  // the folders open made, deepest first
  std::vector<int> folderEntries_;        // the same, as a signal may remove them
  std::string error_;
};

}  // namespace vellamorn
