/*
 * Tests LivePlayback by handing it synths through offer, pulling its output through the rig's pull
 * in uneven buffer sizes, and comparing the frames one by one with the rig's rendered reference.
 * Channel changes, pauses, seeks, position loops and new versions are each checked to take effect
 * at a block boundary, while a fade starts at the very frame it is asked for. Synths the playback
 * gives back through takeReturned belong to the test, which deletes them. The last test counts
 * operator new calls to show that playing allocates nothing.
 */
#include "tools/play/live_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/tracked_new.h"
#include "tests/tools/play/play_rig.h"

namespace vellamorn {
namespace {

using testing::framePoint;
using testing::frameCount;
using testing::positionPoint;
using testing::prepared;
using testing::pull;
using testing::rendered;
using testing::sameFrames;
using Use = PreparedSynth::Use;

// A playback holding a synth of `song` from `start`, as after the first seek.
std::unique_ptr<LivePlayback> playing(std::shared_ptr<const PlaySong> song,
                                      SongPoint start = positionPoint(0),
                                      std::optional<SongPoint> end = std::nullopt) {
  auto playback = std::make_unique<LivePlayback>();
  PreparedSynth* first = prepared(song, start, Use::kSeek, end);
  // The generation must match the one passed to requestSeek below for the synth to be played; a
  // synth whose generation the control has moved past is handed back unplayed, as the seek test
  // shows.
  first->generation = 1;
  playback->requestSeek(1);
  EXPECT_TRUE(playback->offer(first));
  return playback;
}

// Also true for an empty vector, so the check past a reference's end passes when nothing follows
// it.
bool silent(const std::vector<std::int16_t>& v) {
  return std::all_of(v.begin(), v.end(), [](std::int16_t s) { return s == 0; });
}

TEST(LivePlayback, PlaysTheRenderersFramesWhateverTheDevicePullsAndThenEnds) {
  const auto song = testing::playSong();
  struct Case {
    std::optional<SongPoint> start;
    std::optional<SongPoint> end;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},          // the whole song and its tail
      {positionPoint(1), positionPoint(3)},  // two positions
      {framePoint(30001), framePoint(70003)},  // a time range, cut mid-block at both ends
      {positionPoint(4), std::nullopt},      // the last position and the tail
  };
  for (const Case& c : cases) {
    // An open start or end shows as -1 in the trace.
    SCOPED_TRACE(::testing::Message() << "start " << (c.start ? c.start->value : -1) << " end "
                                      << (c.end ? c.end->value : -1));
    const std::vector<std::int16_t> reference = rendered(*song, c.start, c.end);
    auto playback = playing(song, c.start.value_or(positionPoint(0)), c.end);
    // The 5000 extra frames check what the playback writes once the song or range has ended, not
    // just the song itself.
    const std::vector<std::int16_t> stream = pull(*playback, frameCount(reference) + 5000);
    EXPECT_EQ(sameFrames(stream, 0, reference), frameCount(reference));
    // reference.size() counts samples, two per frame, so this skips exactly the reference's frames
    // of the interleaved stereo stream.
    EXPECT_TRUE(silent(std::vector<std::int16_t>(stream.begin() + std::ptrdiff_t(reference.size()), stream.end())));
    EXPECT_EQ(playback->status().state, PlayState::kEnded);
  }
}

TEST(LivePlayback, ChannelsLeftOutAtABlockBoundaryChangeNoOtherChannel) {
  // After 12345 frames the device has been given part of block 48; the change
  // is heard from the next block, and the stream is the plain render up to it
  // and a render with those channels left out from it.
  const auto song = testing::playSong();
  // Bit masks: all but bit 0, all but bit 1, bit 2 alone, and bits 0 and 1 together.
  const std::uint32_t cases[] = {kAllChannels & ~1u, kAllChannels & ~2u, 4u, 1u | 2u};
  for (const std::uint32_t heard : cases) {
    SCOPED_TRACE(heard);
    auto playback = playing(song);
    std::vector<std::int16_t> stream = pull(*playback, 12345);
    playback->setHeard(heard);
    const std::vector<std::int16_t> rest = pull(*playback, 200000);
    stream.insert(stream.end(), rest.begin(), rest.end());
    // Rounding 12345 up to whole blocks gives the index of the first block the device has not yet
    // started; rendered() switches its mix channels when its block counter reaches this value.
    const std::int64_t switchBlock = (12345 + kBlockFrames - 1) / kBlockFrames;
    const std::vector<std::int16_t> reference = rendered(*song, std::nullopt, std::nullopt, heard, switchBlock);
    EXPECT_EQ(sameFrames(stream, 0, reference), frameCount(reference));
    // And it differs from the plain render exactly there.
    EXPECT_EQ(sameFrames(stream, 0, rendered(*song)) / kBlockFrames, std::size_t(switchBlock));
  }
}

TEST(LivePlayback, APauseHoldsThePlaceAndPlaysSilence) {
  const auto song = testing::playSong();
  const std::vector<std::int16_t> reference = rendered(*song);
  auto playback = playing(song);
  std::vector<std::int16_t> stream = pull(*playback, 20000);
  playback->setPaused(true);
  // The rest of the block under way, then silence.
  const std::vector<std::int16_t> paused = pull(*playback, 9000);
  // 20000 rounded up to a multiple of kBlockFrames: the block already begun plays out before the
  // pause is heard; were 20000 a multiple, blockEnd would be 20000 and silence would start at
  // once.
  const std::size_t blockEnd = (20000 + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
  EXPECT_EQ(sameFrames(paused, 0, reference, 20000), blockEnd - 20000);
  // 2 * frames gives the sample index in the interleaved buffer.
  EXPECT_TRUE(silent(std::vector<std::int16_t>(paused.begin() + std::ptrdiff_t(2 * (blockEnd - 20000)), paused.end())));
  EXPECT_EQ(playback->status().state, PlayState::kPaused);
  playback->setPaused(false);
  const std::vector<std::int16_t> rest = pull(*playback, 250000);
  // Resuming continues from the held place, with no frames skipped or repeated, through to the
  // reference's end.
  EXPECT_EQ(sameFrames(rest, 0, reference, blockEnd), frameCount(reference) - blockEnd);
}

TEST(LivePlayback, AFadeOutEndsTheStreamWithinItsLength) {
  const auto song = testing::playSong();
  const std::vector<std::int16_t> reference = rendered(*song);
  auto playback = playing(song);
  pull(*playback, 30000);
  playback->fadeOut();
  // 3000 frames past the fade check that silence follows it.
  const std::vector<std::int16_t> fade = pull(*playback, LivePlayback::kFadeFrames + 3000);
  // Each frame of the fade is the song's at a falling gain.
  for (int k = 0; k < LivePlayback::kFadeFrames; ++k) {
    // A linear ramp: k = 0 plays at full gain, k = kFadeFrames / 2 at 0.5. Unlike a pause, the
    // fade starts at frame 30000 itself, not at the next block boundary.
    const double gain = double(LivePlayback::kFadeFrames - k) / LivePlayback::kFadeFrames;
    for (int lr = 0; lr < 2; ++lr) {
      const double expected = reference[std::size_t(2 * (30000 + k) + lr)] * gain;
      // The tolerance of 1 allows for rounding the scaled sample to an integer.
      ASSERT_LE(std::abs(fade[std::size_t(2 * k + lr)] - expected), 1.0) << k;
    }
  }
  EXPECT_TRUE(silent(std::vector<std::int16_t>(fade.begin() + 2 * LivePlayback::kFadeFrames, fade.end())));
  EXPECT_TRUE(playback->status().faded);
  // Paused, there is nothing to fade: it is over at once.
  auto paused = playing(song);
  pull(*paused, 1000);
  paused->setPaused(true);
  pull(*paused, 1000);
  paused->fadeOut();
  EXPECT_TRUE(silent(pull(*paused, 512)));
  EXPECT_TRUE(paused->status().faded);
}

TEST(LivePlayback, ASeekOfTheRequestedGenerationIsTakenAtTheNextBlock) {
  const auto song = testing::playSong();
  const std::vector<std::int16_t> reference = rendered(*song);
  const std::vector<std::int16_t> fromThree = rendered(*song, positionPoint(3));
  auto playback = playing(song);
  std::vector<std::int16_t> stream = pull(*playback, 5000);
  // One the control has already moved on from is given back unplayed.
  PreparedSynth* stale = prepared(song, positionPoint(1), Use::kSeek);
  stale->generation = 2;
  // The control now asks for generation 3, so the generation-2 synth offered next is outdated,
  // even though offer accepts it.
  playback->requestSeek(3);
  ASSERT_TRUE(playback->offer(stale));
  const std::vector<std::int16_t> more = pull(*playback, 1000);
  stream.insert(stream.end(), more.begin(), more.end());
  // It is given back within the 1000 frames; the caller owns whatever takeReturned yields, hence
  // the delete.
  EXPECT_EQ(playback->takeReturned(), stale);
  delete stale;
  PreparedSynth* seek = prepared(song, positionPoint(3), Use::kSeek);
  seek->generation = 3;
  ASSERT_TRUE(playback->offer(seek));
  const std::vector<std::int16_t> rest = pull(*playback, 200000);
  stream.insert(stream.end(), rest.begin(), rest.end());
  // The seek arrives after 6000 frames (5000 + 1000) have been pulled, so it takes over at 6000
  // rounded up to a block boundary.
  const std::size_t switched = (6000 + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
  EXPECT_EQ(sameFrames(stream, 0, reference), switched);
  EXPECT_EQ(sameFrames(stream, switched, fromThree), frameCount(fromThree));
  // servedSeek reports the generation of the seek that was played.
  EXPECT_EQ(playback->status().servedSeek, 3u);
  // The synth it played before comes back to be destroyed.
  PreparedSynth* old = playback->takeReturned();
  ASSERT_NE(old, nullptr);
  EXPECT_NE(old, seek);
  delete old;
}

TEST(LivePlayback, APositionRepeatsFromAStandbyAndWaitsInSilenceWithoutOne) {
  const auto song = testing::playSong();
  const std::vector<std::int16_t> fromOne = rendered(*song, positionPoint(1));
  const std::vector<std::int16_t> positionOne = rendered(*song, positionPoint(1), positionPoint(2));
  auto playback = playing(song, positionPoint(1));
  std::vector<std::int16_t> stream = pull(*playback, 3000);
  playback->setLoop(LoopMode::kPosition);
  // No standby yet: the end of position 1 waits in silence.
  std::vector<std::int16_t> more = pull(*playback, frameCount(positionOne));
  stream.insert(stream.end(), more.begin(), more.end());
  EXPECT_EQ(sameFrames(stream, 0, positionOne), frameCount(positionOne));
  EXPECT_EQ(playback->status().state, PlayState::kWaiting);
  EXPECT_TRUE(silent(std::vector<std::int16_t>(stream.begin() + std::ptrdiff_t(positionOne.size()), stream.end())));
  // A standby for another position is not taken; one for position 1 is, at once.
  PreparedSynth* wrong = prepared(song, positionPoint(2), Use::kLoop);
  wrong->loop = LoopMode::kPosition;
  ASSERT_TRUE(playback->offer(wrong));
  // 600 frames of silence show that the standby for position 2 was not started.
  EXPECT_TRUE(silent(pull(*playback, 600)));
  for (int k = 0; k < 3; ++k) {
    PreparedSynth* standby = prepared(song, positionPoint(1), Use::kLoop);
    standby->loop = LoopMode::kPosition;
    ASSERT_TRUE(playback->offer(standby));
    // Each pull stops exactly at the position's end, so the next standby is taken at the wait that
    // follows and its round matches positionOne from its first frame.
    const std::vector<std::int16_t> again = pull(*playback, frameCount(positionOne));
    EXPECT_EQ(sameFrames(again, 0, positionOne), frameCount(positionOne)) << "round " << k;
  }
  // The loop off, the song goes on past the position.
  PreparedSynth* standby = prepared(song, positionPoint(1), Use::kLoop);
  standby->loop = LoopMode::kPosition;
  ASSERT_TRUE(playback->offer(standby));
  pull(*playback, 100);
  // With the loop turned off while a standby plays, it runs on past position 1; the rest matches
  // the render from position 1, offset by the 100 frames already pulled.
  playback->setLoop(LoopMode::kOff);
  const std::vector<std::int16_t> on = pull(*playback, 100000);
  EXPECT_EQ(sameFrames(on, 0, fromOne, 100), frameCount(on));
  // Drains every synth given back during the test, each of which the test must delete.
  for (PreparedSynth* p = playback->takeReturned(); p; p = playback->takeReturned()) delete p;
}

TEST(LivePlayback, ANewVersionTakesOverWhereThePlayingOneBeginsItsNextPosition) {
  const auto song = testing::playSong();
  std::string changed = testing::kPlaySong;
  // Replaces the 12 characters of the bass's waveform setting, so the new version differs only in
  // that instrument's sound.
  changed.replace(changed.find("waveform saw"), 12, "waveform sine");
  // Serial 2 is what status().song reports once this version plays.
  const auto newer = testing::playSong(changed, 2);
  const std::vector<std::int16_t> old = rendered(*song);
  const std::vector<std::int16_t> upToTwo = rendered(*song, std::nullopt, positionPoint(2));
  const std::vector<std::int16_t> newFromTwo = rendered(*newer, positionPoint(2));
  auto playback = playing(song);
  std::vector<std::int16_t> stream = pull(*playback, 30000);  // in position 1
  // The switch point must still lie ahead, at position 2, for the reload to be taken.
  ASSERT_EQ(playback->status().position, 1);
  PreparedSynth* next = prepared(newer, positionPoint(2), Use::kReload);
  // switchAt names the position at whose start the new synth takes over; the rig rendered it to
  // just before that block.
  next->switchAt = 2;
  ASSERT_TRUE(playback->offer(next));
  const std::vector<std::int16_t> rest = pull(*playback, 200000);
  stream.insert(stream.end(), rest.begin(), rest.end());
  // The old version's frames end exactly where position 2 begins, and the new version's render
  // runs from there.
  EXPECT_EQ(sameFrames(stream, 0, old), frameCount(upToTwo));
  EXPECT_EQ(sameFrames(stream, frameCount(upToTwo), newFromTwo), frameCount(newFromTwo));
  EXPECT_EQ(playback->status().song, 2u);
  // One that missed its moment is given back.
  PreparedSynth* late = prepared(newer, positionPoint(2), Use::kReload);
  late->switchAt = 2;
  // This playback starts at position 3, already past position 2, so the reload can never reach its
  // switch point and is given back.
  auto other = playing(song, positionPoint(3));
  pull(*other, 1000);
  ASSERT_TRUE(other->offer(late));
  pull(*other, 1000);
  EXPECT_EQ(other->takeReturned(), late);
  delete late;
}

TEST(LivePlayback, PlayingAllocatesNothingThroughSeeksLoopsAndNewVersions) {
  const auto song = testing::playSong();
  auto playback = playing(song);
  pull(*playback, 2000);
  // Every synth is made before the counting starts.
  PreparedSynth* seek = prepared(song, positionPoint(2), Use::kSeek);
  seek->generation = 2;
  PreparedSynth* standby = prepared(song, positionPoint(2), Use::kLoop);
  standby->loop = LoopMode::kPosition;
  PreparedSynth* next = prepared(song, positionPoint(3), Use::kReload);
  next->switchAt = 3;
  // Holds 4096 frames, more than the 777-frame chunks that play writes.
  std::vector<std::int16_t> buffer(2 * 4096);
  auto play = [&](int frames) {
    // Chunks of 777 frames, with a shorter last one, cut across block boundaries the way a device
    // would.
    for (int done = 0; done < frames; done += 777) playback->fill(buffer.data(), std::min(777, frames - done));
  };
  // Counting starts after all three synths are prepared, so only the control calls and fill are
  // counted.
  const std::size_t before = vellamorn::testing::newCallCount();
  playback->requestSeek(2);
  EXPECT_TRUE(playback->offer(seek));
  play(3000);
  playback->setHeard(1u);
  playback->setLoop(LoopMode::kPosition);
  EXPECT_TRUE(playback->offer(standby));
  // 40000 frames take position 2 past its end and into the standby's repeat.
  play(40000);  // the end of position 2, and its repeat
  playback->setLoop(LoopMode::kOff);
  play(1000);
  EXPECT_TRUE(playback->offer(next));
  playback->setPaused(true);
  play(2000);
  playback->setPaused(false);
  play(60000);  // into the new version, to the end
  playback->fadeOut();
  play(5000);
  EXPECT_EQ(vellamorn::testing::newCallCount(), before);
  // The reload was prepared from the same song, so the serial stays 1 after it takes over.
  EXPECT_EQ(playback->status().song, 1u);
  EXPECT_TRUE(playback->status().faded);
  // These deletes come after the count is checked, so they do not affect it.
  for (PreparedSynth* p = playback->takeReturned(); p; p = playback->takeReturned()) delete p;
}

}  // namespace
}  // namespace vellamorn
