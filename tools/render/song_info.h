// What the renderer can say of a song without rendering it (--info), and the
// song source read from a file or, named "-", from standard input.
#pragma once

#include <string>

#include "song/patch_tables.h"
#include "song/song_tables.h"
#include "tools/songc/channel_labels.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {

// How messages name a source read from standard input.
inline constexpr const char* kStandardInputName = "<stdin>";

// Compiles the source at `path`, or the one on standard input for "-", whose
// messages then name it "<stdin>" ("<stdin>:12: unknown device 'spectal'").
CompileResult compileSongSource(const std::string& path);

// The song's title, its credits (title and author, then each credits line,
// when the source names any), nominal length, order positions, tempo and the
// channels it has, each with its label and devices, one fact a line. The
// length is the nominal one, positions x rows x the row length at the
// song's tempo: what the order list takes, without the release tails that
// ring on after it and that only a render can measure.
std::string songInfo(const std::string& title, const SongTables& song, const PatchTables& patch,
                     const ChannelLabels& labels, const SongCredits& credits = {});

// --info: prints songInfo for the source at `path` ("-": standard input;
// "": the compiled-in song) on standard output and returns 0, or prints the
// compiler's error on standard error and returns kExitFailure.
int printSongInfo(const std::string& path);

}  // namespace vellamorn
