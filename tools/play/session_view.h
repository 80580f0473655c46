// What the live player shows, as lines of text: the terminal view's screen
// for a given size, and the one progress line shown without it. Kept apart
// from the terminal so that the layout can be tested as text.
#pragma once

#include <string>
#include <vector>

#include "tools/play/play_session.h"

namespace vellamorn {

struct ViewLine {
  enum class Style { kNormal, kTitle, kDim, kAlert, kKeys };
  std::string text;
  Style style = Style::kNormal;
};

// The screen for a terminal of `width` columns and `height` lines: the song
// and where it is, one row per channel with its key, its mute or solo mark,
// a peak and RMS meter and a clip mark, the mix, and the keys. A smaller
// terminal keeps the song's line and the position first, then as many
// channels as fit; a narrow one drops the meters' bars before their figures.
// The song's credits lines go under its first line where there is room left.
std::vector<ViewLine> layoutView(const PlayView& view, int width, int height);

// The line shown without the view (--no-ui, or no terminal), redrawn in
// place: "[#########---------------]  0:12 of 0:33  position 1/4  row 32".
std::string progressLine(const PlayView& view);

// What is wrong with the watched source, "" when it is a file: "song.song:
// deleted; still playing the last version (watching for it to come back)",
// or "...: is a directory; ...".
std::string watchedSourceText(const PlayView& view);

// "1:23" for a frame count, as the renderer writes times.
std::string shownTime(std::int64_t frames);

}  // namespace vellamorn
