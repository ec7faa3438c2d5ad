// Key polling and the Ctrl-Break service.

#include "console/console.h"
#include "console/key_codes.h"
#include "sound/tone_generator.h"

namespace console {

// An extended key comes back as two bytes, 0 and then its scan code, so scan code 0x4B gives 00
// 4B. With neither a break nor a key waiting, the text is empty.
core::Text Console::poll_key() {
  if (!break_pending_.is_set() && !machine_.key_waiting()) return core::Text{};
  const KeyPress key = wait_key();
  if (key.char_code != 0) return core::Text::of_byte(key.char_code);
  core::Text extended = core::Text::of_byte(0);
  return core::Text(extended.bytes() + static_cast<char>(key.scan_code));
}

KeyPress Console::wait_key() {
  for (;;) {
    // Tested before the keyboard on each pass, so a break overtakes keys already waiting.
    if (break_pending_.take()) return KeyPress{code::kBreak, 0};
    if (machine_.key_waiting()) {
      const std::uint16_t word = machine_.take_key();
      return KeyPress{static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
    }
  }
}

void Console::on_break() {
  tones_.silence();
  break_pending_.set();
}

}  // namespace console
