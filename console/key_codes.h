#pragma once
// The character codes that mean something to the screen, the keyboard and
// line input: Enter (13) ends a line and answers "heard" during a tone, Esc
// (27) erases the line, 7 rings the bell. Extended keys reach line input as
// these same codes (Left as 29, Del as 127, ...).

#include <cstdint>

namespace console::code {

enum : std::uint8_t {
  kCtrlPgDn = 1,
  kCtrlLeft = 2,
  kBreak = 3,  // Ctrl-C, and what a pending Ctrl-Break reads as
  kCtrlEnd = 5,
  kCtrlRight = 6,
  kBell = 7,
  kBackspace = 8,
  kTab = 9,
  kLineFeed = 10,  // Ctrl-Enter
  kHome = 11,
  kFormFeed = 12,  // clears the screen when written
  kCtrlHome = 12,
  kEnter = 13,
  kEnd = 14,
  kIns = 18,
  kEsc = 27,
  kRight = 28,  // moves the cursor right when written
  kLeft = 29,   // moves the cursor left when written
  kUp = 30,
  kDown = 31,
  kDel = 127,
};

}  // namespace console::code
