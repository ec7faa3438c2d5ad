#pragma once
// What the screen says, for a screen reader: each row that holds text as a
// sentence, with its runs of spaces made one, the Enter-key picture said
// in words and the screens' fixed lines said as plain sentences. A row
// that asks a question and then shows what the listener types is said up
// to its question mark, so that typing does not repeat the question.

#include <string>
#include <vector>

#include "machine/video.h"

namespace host::web {

// The sentences of the screen, top to bottom, in UTF-8.
std::vector<std::string> screen_sentences(const machine::Video& video);

// Tells what to say as the screen changes: the sentences that were not on
// it when it last spoke.
class Announcer {
 public:
  // The sentences not said before, in order; none when nothing is new.
  std::vector<std::string> news(const machine::Video& video);

 private:
  std::vector<std::string> said_;
};

}  // namespace host::web
