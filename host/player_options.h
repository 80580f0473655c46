// The player's command line. It reads no input: --help and --version answer
// on standard output and end the program before any audio starts; every
// other argument is ignored.
#pragma once

namespace vellamorn {

enum class PlayerRequest { play, help, version };

// The first of --help and --version on the command line, or play.
PlayerRequest playerRequest(int argc, const char* const* argv);

inline constexpr char kPlayerHelpText[] =
    "Usage: vellamorn [--help | --version]\n"
    "Plays 'Vellamorn' by Tobrisk/Quennel (Harrowfest 2010) in real time: prints\n"
    "the credits, builds the fourteen instruments and plays the song to its end,\n"
    "about three and a half minutes, through the default audio device at\n"
    "44100 Hz, 16-bit stereo. Ctrl+C ends playback early.\n"
    "\n"
    "The player reads no input; it ignores any argument but the two options below.\n"
    "\n"
    "Options:\n"
    "  --help       Print this text and exit without playing\n"
    "  --version    Print the program's version and exit without playing\n"
    "\n"
    "To write the song to an audio file instead, use vellamorn-render, which is\n"
    "installed beside the player and renders the same samples.\n"
    "\n"
    "Exit status:\n"
    "  0  the song was played to its end, or Ctrl+C ended it;\n"
    "  1  no audio device could be opened: the player says \"Couldn't open\n"
    "     DirectSound!\" and gives the reason on standard error.\n";

}  // namespace vellamorn
