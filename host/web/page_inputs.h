#pragma once
// What passes between the page's scripts and the program besides key words
// (0 to 65535): the program's answer for a key event, and the page's input
// queue. The page's scripts read the same figures from page-facts.js, which
// the web build writes from this header.

namespace host::web {

// The event is no key for the program, or no input waits.
inline constexpr int kNoInput = -1;
// A Ctrl-Break (Ctrl-Pause, or an interruption of the sound).
inline constexpr int kBreakInput = -2;
// One of the browser's own shortcuts: the page leaves the event to it.
inline constexpr int kBrowserKey = -3;

}  // namespace host::web
