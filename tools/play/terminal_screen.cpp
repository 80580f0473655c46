/*
 * Drives the terminal through curses. open switches to immediate, unechoed key input and sets up
 * colour pairs; draw paints styled lines, each clipped to the screen width; readKey turns curses
 * keys into play_keys.h codes or -1; close and restoreTerminalNow hand the terminal back. open_
 * keeps setup and teardown from running twice, and colours_ decides whether the colour pairs are
 * used.
 */
#include "tools/play/terminal_screen.h"

#include <curses.h>

#include <cstdio>

#include "tools/play/play_keys.h"

namespace vellamorn {

namespace {
// Colour pair numbers registered in open; pair 0 is the terminal's default colours.
enum Pair : short { kAlertPair = 1, kKeysPair = 2, kTitlePair = 3 };
}  // namespace

bool TerminalScreen::open() {
  if (open_) return true;
  // newterm, unlike initscr, answers a terminal it cannot drive instead of
  // ending the program.
  if (newterm(nullptr, stdout, stdin) == nullptr) return false;
  open_ = true;
  cbreak();  // keys at once; Ctrl+C stays a signal
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  set_escdelay(25);
  if (has_colors()) {
    start_color();
    // With default colours, -1 as background keeps the terminal's own background.
    use_default_colors();
    init_pair(kAlertPair, COLOR_RED, -1);
    init_pair(kKeysPair, COLOR_CYAN, -1);
    init_pair(kTitlePair, COLOR_YELLOW, -1);
    colours_ = true;
  }
  return true;
}

void TerminalScreen::close() {
  if (!open_) return;
  endwin();
  open_ = false;
}

int TerminalScreen::readKey(int milliseconds) {
  timeout(milliseconds);
  const int key = getch();
  switch (key) {
    case ERR: return -1;
    case KEY_LEFT: return kKeyLeft;
    case KEY_RIGHT: return kKeyRight;
    case KEY_HOME: return kKeyHome;
    case KEY_RESIZE: return -1;
    // Codes from KEY_MIN up are curses keys with no play_keys.h code, reported as none.
    default: return key < KEY_MIN ? key : -1;
  }
}

void TerminalScreen::draw(const std::vector<ViewLine>& lines) {
  erase();
  int y = 0;
  for (const ViewLine& line : lines) {
    attr_t attributes = A_NORMAL;
    short pair = 0;
    switch (line.style) {
      case ViewLine::Style::kNormal: break;
      case ViewLine::Style::kTitle: attributes = A_BOLD; pair = kTitlePair; break;
      case ViewLine::Style::kDim: attributes = A_DIM; break;
      case ViewLine::Style::kAlert: attributes = A_BOLD; pair = kAlertPair; break;
      case ViewLine::Style::kKeys: pair = kKeysPair; break;
    }
    // Without colour support every line uses pair 0 and only its attributes apply.
    if (!colours_) pair = 0;
    attr_set(attributes, pair, nullptr);
    mvaddnstr(y++, 0, line.text.c_str(), COLS);
  }
  attr_set(A_NORMAL, 0, nullptr);
  refresh();
}

int TerminalScreen::width() const { return COLS; }
int TerminalScreen::height() const { return LINES; }

void restoreTerminalNow() {
  // Calls endwin only while curses has not already ended.
  if (!isendwin()) endwin();
}

}  // namespace vellamorn
