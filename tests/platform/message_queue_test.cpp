/*
 * Tests the platform message queue that PeekMessageA reads. Posted messages come out before a
 * pending quit, PM_NOREMOVE leaves a message queued, and a peek on an empty queue leaves the
 * record untouched. SIGINT posts WM_QUIT. Each test resets the queue at both ends so none inherits
 * another's messages.
 */
#include <csignal>
#include <gtest/gtest.h>

#include "platform/linux/audio_output.h"

namespace {

TEST(MessageQueue, PostedMessagesComeBeforeQuitAndPeekingLeavesThemQueued) {
  platform::resetMessageQueue();
  MSG posted = {};
  posted.message = 0x0400;
  platform::postMessage(posted);
  platform::postQuitMessage(0);

  MSG msg = {};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, 0x0400u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, 0x0400u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT) << "an empty queue leaves the record alone";
  platform::resetMessageQueue();
}

TEST(MessageQueue, AnInterruptSignalPostsQuit) {
  platform::resetMessageQueue();
  MSG msg = {};
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // creates the queue
  // raise runs the handler before returning, so the quit is already queued for the next peek.
  std::raise(SIGINT);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  platform::resetMessageQueue();
}

}  // namespace
