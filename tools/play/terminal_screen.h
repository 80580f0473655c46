// The live player's terminal view, through ncurses: it draws the lines the
// session's layout gives and reads keys, with Ctrl+C still a signal.
#pragma once

#include <vector>

#include "tools/play/session_view.h"

namespace vellamorn {

class TerminalScreen {
 public:
  TerminalScreen() = default;
  ~TerminalScreen() { close(); }
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Takes over the terminal; false when it cannot (no terminal, an unknown TERM).
  bool open();
  // Gives the terminal back as it was.
  void close();

  // The next key (a character, or one of play_keys.h's codes), waiting at
  // most `milliseconds`; -1 when none came.
  int readKey(int milliseconds);
  // Redraws the screen; ncurses sends only what changed.
  void draw(const std::vector<ViewLine>& lines);
  int width() const;
  int height() const;

 private:
  bool open_ = false;
  bool colours_ = false;
};

// Gives the terminal back as it was, for a program that ends at once while
// a screen may be open; nothing when none is.
void restoreTerminalNow();

}  // namespace vellamorn
