#include "host/player.h"

#include <cstdio>

#include "host/console.h"
#include "song/device_catalog.h"
#include "tools/common/command_line.h"

namespace vellamorn {

void runMainLoop(Synth& synth, AudioStream& stream) {
  MSG msg = {};
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  if (msg.message == WM_QUIT) return;
  for (;;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      Sleep(kIdleSleepMilliseconds);
      stream.fillStream(synth);
    }
    const bool keepPlaying = synth.keepPlaying();
    if (msg.message == WM_QUIT || !keepPlaying) break;
  }
}

std::string audioFailureLine(const AudioStream& stream, const char* program) {
  return std::string(program) + ": " + (stream.failedStep ? stream.failedStep : "DirectSound") +
         " failed: " + platform::describeAudioFailure(stream.failure) + "\n";
}

namespace {
const char* failureProgram = "vellamorn";
}  // namespace

bool playSong(Synth& synth, AudioStream& stream) {
  if (!stream.openStream()) {
    writeText(kNoAudioText);
    // The console text stays the program's own; the reason goes to standard
    // error, through the C library so that it reaches a redirected stream on
    // Windows too.
    std::fputs(audioFailureLine(stream, failureProgram).c_str(), stderr);
    std::fflush(stderr);
    return false;
  }
  runMainLoop(synth, stream);
  Sleep(kDrainMilliseconds);
  stream.releaseStream();
  return true;
}

void runPlayer(const PlayerSong& song) {
  consoleOut = GetStdHandle(STD_OUTPUT_HANDLE);
  writeText(song.credits);
  failureProgram = song.program;
  // Nothing is freed before the process ends.
  static Synth synth(*song.song, *song.patch, builtinDevices());
  synth.startUp();
  static AudioStream stream;
  const bool played = playSong(synth, stream);
  ExitProcess(played ? 0 : kExitFailure);
}

void runPlayer() {
  runPlayer({"vellamorn", kCreditsText, &compiledSong(), &compiledPatch()});
}

}  // namespace vellamorn
