#include "host/player.h"

#include "host/console.h"
#include "song/device_catalog.h"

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

void playSong(Synth& synth, AudioStream& stream) {
  if (!stream.openStream()) {
    writeText(kNoAudioText);
    return;
  }
  runMainLoop(synth, stream);
  Sleep(kDrainMilliseconds);
  stream.releaseStream();
}

void runPlayer() {
  consoleOut = GetStdHandle(STD_OUTPUT_HANDLE);
  writeText(kCreditsText);
  static Synth synth(compiledSong(), compiledPatch(), builtinDevices());
  synth.startUp();
  static AudioStream stream;
  playSong(synth, stream);
  ExitProcess(0);
}

}  // namespace vellamorn
