#include "song/patch_decoder.h"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "engine/channel.h"
#include "engine/voice.h"
#include "engine/synth.h"
#include "song/song_image.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

// Fourteen new channels for every test: a new queue starts empty and zeroed,
// so that whole records can be compared. The last ones live as long as the
// test program, like the synthesizer's own.
Channel* const* freshChannels() {
  static Channel* channels[kPatchChannelCount] = {};
  for (Channel*& c : channels) {
    delete c;
    c = testing::makeChannel().release();
  }
  return channels;
}

std::vector<Command> queued(const Channel& channel) {
  std::vector<Command> commands;
  for (std::int32_t i = 0; i < channel.queue().count(); ++i) commands.push_back(channel.queue().record(i));
  return commands;
}

struct Create {
  std::int32_t scope, type, slot;
};

void expectCreate(const Command& c, Create expected) {
  ASSERT_EQ(c.kind, CommandKind::DeviceOp);
  EXPECT_EQ(c.device.op, DeviceCommand::OpCreate);
  EXPECT_EQ(c.device.scope, expected.scope);
  EXPECT_EQ(c.device.type, expected.type);
  EXPECT_EQ(c.device.slot, expected.slot);
}

void expectSetParam(const Command& c, std::int32_t address, float value) {
  ASSERT_EQ(c.kind, CommandKind::SetParam);
  EXPECT_EQ(c.address, address);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(c.value), std::bit_cast<std::uint32_t>(value)) << c.value;
}

TEST(PatchDecoder, ChannelZeroOfTheSongStartsWithItsCreationsAndThenItsFirstValue) {
  Channel* const* channels = freshChannels();
  decodePatch(compiledPatch(), channels);
  const std::vector<Command> c = queued(*channels[0]);
  const Create creations[] = {{0, 16, 0}, {0, 2, 8},   {0, 3, 32}, {0, 15, 12}, {0, 1, 4},
                              {1, 1, 6},  {1, 10, 13}, {1, 15, 10}, {1, 5, 29}, {1, 12, 17},
                              {1, 4, 0},  {2, 1, 16},  {2, 0, 4}};
  ASSERT_GT(c.size(), std::size(creations));
  for (std::size_t i = 0; i < std::size(creations); ++i) {
    SCOPED_TRACE(i);
    expectCreate(c[i], creations[i]);
  }
  // The settings record creates nothing, so pass 2 begins right here, with
  // parameter 1 of voice slot 0.
  expectSetParam(c[13], 10, 0.0f);
  // After voice slot 0's 33 values comes the amplitude envelope's input.
  const Command& connect = c[13 + 33];
  ASSERT_EQ(connect.kind, CommandKind::DeviceOp);
  EXPECT_EQ(connect.device.op, DeviceCommand::OpConnect);
  EXPECT_EQ(connect.device.scope, 0);
  EXPECT_EQ(connect.device.slot, 4);
  EXPECT_EQ(connect.device.sourceOutput, 0);
  EXPECT_EQ(connect.device.targetSlot, 8);
  EXPECT_EQ(connect.device.targetInput, 0);

  // The queue ends with the three routes and the four channel settings.
  std::vector<RouteCommand> routes;
  for (const Command& command : c) {
    if (command.kind == CommandKind::Route) routes.push_back(command.route);
  }
  ASSERT_EQ(routes.size(), 3u);
  const struct {
    std::int32_t target, source;
    float amount;
  } expectedRoutes[] = {{4001, 2016000, 26.88f}, {1006001, 2004000, 49.92f}, {32002, 2004000, 4.24f}};
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].op, RouteCommand::Add);
    EXPECT_EQ(routes[i].target, expectedRoutes[i].target);
    EXPECT_EQ(routes[i].source, expectedRoutes[i].source);
    EXPECT_EQ(routes[i].amount, expectedRoutes[i].amount);
  }
  const std::size_t n = c.size();
  expectSetParam(c[n - 4], 3000010, 1.0f);
  expectSetParam(c[n - 3], 3000020, 0.0581803f);
  expectSetParam(c[n - 2], 3000030, 0.750778f);
  expectSetParam(c[n - 1], 3000040, 64.0f);
  // Creations, 9 connections, 104 + 4 values, 3 routes.
  EXPECT_EQ(n, 13u + 9u + 108u + 3u);
}

// A small patch: channel 0 has a voice oscillator with two values and an
// input, channel 1 a modulator with one value and a route, channel 2 a
// channel-level device with one value and an input, then its settings.
SongImage smallPatch() {
  SongImage p;
  p.patchCounts.assign(kPatchChannelCount * 4, 0);
  p.patchCounts[0 * 4 + 0] = 1;
  p.patchCounts[1 * 4 + 2] = 1;
  p.patchCounts[2 * 4 + 1] = 1;
  p.patchCounts[2 * 4 + 3] = 1;
  p.deviceRecords = {
      7, 1, 2, 1,      // channel 0: voice slot 7, filter, 2 values, 1 connection
      20, 0, 1, 0, 1,  // channel 1: modulator slot 20, LFO, 1 value, 1 route
      9, 13, 1, 1,     // channel 2: channel slot 9, equaliser, 1 value, 1 connection
      0, 255, 4, 0,    // channel 2: settings
  };
  p.connectionRecords = {0, 0, 3, 1,  // input 0 of voice slot 7 <- slot 3, output 1
                         0, 1, 5, 0};  // input 0 of channel slot 9 <- slot 5, output 0
  p.paramValues = {1.5f, 2.5f, 3.5f, 4.5f, 1.0f, 0.25f, 0.5f, 7.0f};
  p.routeRecords = {{32001, -2.0f}};
  return p;
}

TEST(PatchDecoder, TheConnectionValueAndRouteCursorsRunOnAcrossChannels) {
  const SongImage image = smallPatch();
  const PatchTables patch = image.patch();
  Channel* const* channels = freshChannels();
  decodePatch(patch, channels);

  const std::vector<Command> c0 = queued(*channels[0]);
  ASSERT_EQ(c0.size(), 4u);
  expectCreate(c0[0], {0, 1, 7});
  EXPECT_EQ(c0[1].device.op, DeviceCommand::OpConnect);
  EXPECT_EQ(c0[1].device.slot, 3);
  EXPECT_EQ(c0[1].device.sourceOutput, 1);
  expectSetParam(c0[2], 7010, 1.5f);
  expectSetParam(c0[3], 7020, 2.5f);

  const std::vector<Command> c1 = queued(*channels[1]);
  ASSERT_EQ(c1.size(), 3u);
  expectCreate(c1[0], {2, 0, 20});
  expectSetParam(c1[1], 2020010, 3.5f);  // the value after channel 0's last
  ASSERT_EQ(c1[2].kind, CommandKind::Route);
  EXPECT_EQ(c1[2].route.op, RouteCommand::Add);
  EXPECT_EQ(c1[2].route.target, 32001);
  EXPECT_EQ(c1[2].route.source, 2020000);
  EXPECT_EQ(c1[2].route.amount, -2.0f);

  const std::vector<Command> c2 = queued(*channels[2]);
  ASSERT_EQ(c2.size(), 7u);
  expectCreate(c2[0], {1, 13, 9});
  EXPECT_EQ(c2[1].device.scope, 1);
  EXPECT_EQ(c2[1].device.slot, 5);  // the second connection record
  EXPECT_EQ(c2[1].device.targetSlot, 9);
  expectSetParam(c2[2], 1009010, 4.5f);
  // The settings record creates nothing but still sets its four values.
  expectSetParam(c2[3], 3000010, 1.0f);
  expectSetParam(c2[4], 3000020, 0.25f);
  expectSetParam(c2[5], 3000030, 0.5f);
  expectSetParam(c2[6], 3000040, 7.0f);

  for (int c = 3; c < kPatchChannelCount; ++c) EXPECT_EQ(channels[c]->queue().count(), 0);
}

TEST(PatchDecoder, ARecordWithNothingToWireOrSetPushesOnlyItsCreation) {
  SongImage p;
  p.patchCounts.assign(kPatchChannelCount * 4, 0);
  p.patchCounts[13 * 4 + 1] = 1;
  p.deviceRecords = {0, 4, 0, 0};  // the voice bus
  const PatchTables patch = p.patch();
  Channel* const* channels = freshChannels();
  decodePatch(patch, channels);
  const std::vector<Command> c = queued(*channels[13]);
  ASSERT_EQ(c.size(), 1u);
  expectCreate(c[0], {1, 4, 0});
}

TEST(PatchDecoder, TheConnectionsCategoryByteIsNeverRead) {
  SongImage image = smallPatch();
  const PatchTables patch = image.patch();
  Channel* const* channels = freshChannels();
  decodePatch(patch, channels);
  std::vector<std::vector<Command>> first;
  for (int c = 0; c < 3; ++c) first.push_back(queued(*channels[c]));

  image.connectionRecords[kConnectionCategory] = 77;
  image.connectionRecords[kConnectionBytes + kConnectionCategory] = 2;
  const PatchTables changed = image.patch();
  channels = freshChannels();
  decodePatch(changed, channels);
  for (int c = 0; c < 3; ++c) {
    const std::vector<Command> second = queued(*channels[c]);
    ASSERT_EQ(second.size(), first[c].size());
    EXPECT_EQ(std::memcmp(second.data(), first[c].data(), second.size() * sizeof(Command)), 0) << "channel " << c;
  }
}

TEST(PatchDecoder, StartUpBuildsEveryChannelFromTheCompiledPatch) {
  Synth synth(compiledSong(), compiledPatch(), builtinDevices());
  synth.startUp();
  const Channel& bass = synth.channel(0);
  EXPECT_EQ(bass.voiceMode(), Channel::kMonophonic);
  EXPECT_EQ(bass.glideTime(), 0.0581803f);
  EXPECT_EQ(bass.glideCurve(), 0.750778f);
  for (int c = 0; c < kChannelCount; ++c) {
    SCOPED_TRACE(c);
    const Channel& channel = synth.channel(c);
    EXPECT_EQ(channel.queue().count(), 0);
    EXPECT_NE(channel.audioDevices().at(0), nullptr);   // the voice bus
    EXPECT_NE(channel.audioDevices().at(29), nullptr);  // the channel's output
    for (const Voice* v : testing::voicesOf(channel)) EXPECT_NE(v->audioDevices().at(32), nullptr);
  }
}

}  // namespace
}  // namespace vellamorn
