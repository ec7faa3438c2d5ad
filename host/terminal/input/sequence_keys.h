#pragma once
// What the bytes that keys send mean: control characters, the CSI and SS3
// sequences of the keys that terminals share (ECMA-48 shapes, xterm's
// modifier numbers) and the key strings that a terminal type's terminfo
// description gives, which may have any shape.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/keys/key.h"

namespace host {

// The key of a control character (0-31, 127): Enter, Tab, Backspace, Esc,
// or Ctrl with a character.
Key control_key(unsigned char byte);

// The parameters of a key's CSI sequence so far ("1;5" of ESC [ 1 ; 5 D):
// at most two numbers of up to three digits; an empty number only last.
bool key_parameters(std::string_view parameters);

// The key of ESC [ parameters final, or nothing for a sequence that is no
// key's: a report the terminal sends on its own, a key the decoder does not
// know.
std::optional<Key> csi_key(std::string_view parameters, char final_byte);

// The key of ESC O final, or nothing for a final byte that no key sends.
std::optional<Key> ss3_key(char final_byte);

// A terminal type's own key strings, from terminfo: those that start with
// an escape (a single control byte keeps its meaning above). The decoder
// takes a key as soon as its string is complete, so where one key's string
// begins another's, the shorter is the key.
class KeyStrings {
 public:
  // The strings of terminal type `term`; none for a type terminfo lacks.
  explicit KeyStrings(const std::string& term);

  struct Match {
    std::optional<Key> key;  // the bytes are this key's string
    bool longer = false;     // the bytes begin a string of some key
  };
  Match match(std::string_view bytes) const;

 private:
  std::vector<std::pair<std::string, Key>> strings_;  // sorted by string
};

}  // namespace host
