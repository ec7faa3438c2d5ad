#pragma once
// How long the sound output plays on with nothing to play: after this
// much quiet without a key, the terminal program pauses its stream and the
// web page suspends its audio context, so a program waiting at a screen
// costs the sound system next to nothing. The page's scripts read the same
// figure from page-facts.js, which the web build writes from this header.

namespace host {

inline constexpr double kQuietSeconds = 5.0;

}  // namespace host
