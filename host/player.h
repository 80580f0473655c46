// The player: credits, start-up, the main loop that keeps the stream filled
// until the song is over, the drain and the release.
#pragma once

#include <string>

#include "host/audio_stream.h"
#include "engine/synth.h"

namespace vellamorn {

inline constexpr DWORD kIdleSleepMilliseconds = 20;
// Long enough for the audio still queued in the stream buffer to be heard.
inline constexpr DWORD kDrainMilliseconds = 5744;

// One message per pass; otherwise sleep 20 ms and fill the stream once.
// Ends on WM_QUIT, or once the song has reached its last position and every
// channel has fallen silent.
void runMainLoop(Synth& synth, AudioStream& stream);

// Opens the stream, plays the song through it, drains, releases and returns
// true. When no audio device can be opened it returns false instead, having
// written the error text on the console and the reason on standard error.
bool playSong(Synth& synth, AudioStream& stream);

// The one line on standard error that tells why the stream did not open:
// "<program>: DirectSoundCreate failed: <the platform's reason>\n".
std::string audioFailureLine(const AudioStream& stream, const char* program = "vellamorn");

// What a player program plays and how it introduces itself: the built-in
// song and its credits for vellamorn, a song read from its own file for a
// standalone player. Everything named must outlive the process.
struct PlayerSong {
  const char* program;  // names the program in messages on standard error
  const char* credits;  // written on the console before anything else
  const SongTables* song;
  const PatchTables* patch;
};

// The whole program, from the credits to the process exit: code 0 once the
// song has played (or Ctrl+C has ended it), kExitFailure (1) when no audio
// device could be opened.
[[noreturn]] void runPlayer(const PlayerSong& song);
// The built-in song, as vellamorn plays it.
[[noreturn]] void runPlayer();

}  // namespace vellamorn
