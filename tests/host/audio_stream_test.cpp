// The stream fill against a fake device whose play cursor the test moves.
#include "host/audio_stream.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>
#include <vector>

#include "support/fake_audio_output.h"

namespace vellamorn {
namespace {

using testing::FakeAudioOutput;

// Stamps every sample of a block with the block's number (counting from 1),
// so that the bytes tell which block landed where.
class NumberedBlocks final : public BlockRenderer {
 public:
  void renderBlock(std::int16_t* out) override {
    ++count;
    for (int i = 0; i < kBlockFrames * 2; ++i) out[i] = static_cast<std::int16_t>(count);
  }
  int count = 0;
};

std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::int16_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

class AudioStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stream.openStream()); }
  void TearDown() override { stream.releaseStream(); }

  FakeAudioOutput device;
  AudioStream stream;
  NumberedBlocks blocks;
};

TEST_F(AudioStreamTest, FirstFillWithTheCursorAtZeroRendersTheWholeBuffer) {
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 1024);
  EXPECT_EQ(stream.writePos, 0u);

  device.play(kStreamBytes);
  EXPECT_EQ(sampleAt(device.played, 0), 1);
  EXPECT_EQ(sampleAt(device.played, 1023 * 1024 + 1022), 1024);
}

TEST_F(AudioStreamTest, RendersWholeBlocksUpToThePlayCursor) {
  device.play(3528);  // 882 frames: three whole blocks and a part
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 3);
  EXPECT_EQ(stream.writePos, 3072u);

  // The blocks are heard once the cursor comes round again.
  device.played.clear();
  device.play(kStreamBytes - 3528);
  device.play(3072);
  const std::size_t lapStart = kStreamBytes - 3528;
  EXPECT_EQ(sampleAt(device.played, lapStart + 0), 1);
  EXPECT_EQ(sampleAt(device.played, lapStart + 1024), 2);
  EXPECT_EQ(sampleAt(device.played, lapStart + 2048), 3);
  EXPECT_EQ(sampleAt(device.played, lapStart + 3070), 3);
}

TEST_F(AudioStreamTest, LessThanABlockOfRoomRendersNothing) {
  device.play(1000);
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 0);
  EXPECT_EQ(stream.writePos, 0u);
}

TEST_F(AudioStreamTest, ALockAcrossTheEndFillsBothPartsAndWrapsTheWritePosition) {
  device.play(3528);
  stream.fillStream(blocks);  // blocks 1-3 at 0..3071
  device.play(kStreamBytes - 3528 - 10000);
  stream.fillStream(blocks);  // up to the cursor at 1 MiB - 10000
  ASSERT_EQ(blocks.count, 1014);
  ASSERT_EQ(stream.writePos, 1038336u);

  // The cursor wraps round to 5000: the room runs from 1038336 to the end
  // (10 blocks) and on from 0 (4 whole blocks of the 5000 bytes).
  device.play(10000 + 5000);
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 1028);
  EXPECT_EQ(stream.writePos, 4096u);

  // Heard from the cursor at 5000 onwards.
  device.played.clear();
  device.play(kStreamBytes);
  auto heardAt = [](std::size_t bufferOffset) { return (bufferOffset + kStreamBytes - 5000) % kStreamBytes; };
  EXPECT_EQ(sampleAt(device.played, heardAt(1038336)), 1015);
  EXPECT_EQ(sampleAt(device.played, heardAt(kStreamBytes - 2)), 1024);
  EXPECT_EQ(sampleAt(device.played, heardAt(0)), 1025);
  EXPECT_EQ(sampleAt(device.played, heardAt(3072)), 1028);
  EXPECT_EQ(sampleAt(device.played, heardAt(4094)), 1028);
}

// While the first fill writes the whole buffer, the device reaches the bytes
// being written: it waits for them instead of skipping them.
TEST_F(AudioStreamTest, TheDeviceWaitsForBytesBeingWritten) {
  class SlowStart final : public BlockRenderer {
   public:
    explicit SlowStart(FakeAudioOutput& device) : device_(device) {}
    void renderBlock(std::int16_t* out) override {
      if (++count == 1) {
        player_ = std::thread([this] { device_.play(4096); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      for (int i = 0; i < kBlockFrames * 2; ++i) out[i] = static_cast<std::int16_t>(count);
    }
    void join() { player_.join(); }
    int count = 0;

   private:
    FakeAudioOutput& device_;
    std::thread player_;
  } slow(device);

  stream.fillStream(slow);
  slow.join();
  ASSERT_EQ(device.played.size(), 4096u);
  EXPECT_EQ(sampleAt(device.played, 0), 1);
  EXPECT_EQ(sampleAt(device.played, 3072), 4);
}

TEST_F(AudioStreamTest, AStalledCursorGivesNoRoomInsteadOfTheWholeBuffer) {
  device.play(4096);
  stream.fillStream(blocks);
  ASSERT_EQ(stream.writePos, 4096u);
  // The device has played nothing since: the cursor equals writePos, yet the
  // four blocks written are still to be heard.
  stream.fillStream(blocks);
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 4);
  device.play(1024);
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 5);
}

TEST_F(AudioStreamTest, ALostBufferIsRestoredAndRestartedBeforeTheFill) {
  device.play(4096);
  device.isLost = true;
  stream.fillStream(blocks);
  EXPECT_EQ(device.reopens, 1);
  EXPECT_EQ(blocks.count, 4);
  EXPECT_EQ(stream.writePos, 4096u);

  // Playing again: the cursor moves on after the restart.
  device.play(2048);
  stream.fillStream(blocks);
  EXPECT_EQ(blocks.count, 6);
}

TEST_F(AudioStreamTest, ReleaseClosesTheDeviceOnce) {
  stream.releaseStream();
  EXPECT_EQ(device.closes, 1);
  EXPECT_EQ(stream.streamBuffer, nullptr);
  stream.releaseStream();
  EXPECT_EQ(device.closes, 1);
}

TEST(AudioStreamOpen, FailsWhenNoDeviceCanBeOpened) {
  FakeAudioOutput device;
  device.refuseOpen = true;
  AudioStream stream;
  EXPECT_FALSE(stream.openStream());
  EXPECT_EQ(stream.soundDevice, nullptr);
  EXPECT_EQ(device.closes, 0);
  EXPECT_STREQ(stream.failedStep, "DirectSoundCreate");
  EXPECT_EQ(stream.failure, DSERR_NODRIVER);
}

TEST(AudioStreamOpen, TheStreamFormatIsSixteenBitStereoAt44100) {
  const WAVEFORMATEX f = streamFormat();
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
}

}  // namespace
}  // namespace vellamorn
