// Feeds the key decoder arbitrary bytes, split into reads at arbitrary
// places, for the xterm, tmux and screen terminal types, and for the linux
// console and rxvt, whose key strings from terminfo are not all the shape
// of a sequence: it must not crash or hang, and every key word it gives
// must be one the PC keyboard service can report.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/terminal/input/key_decoder.h"

namespace {

bool in(int value, int low, int high) {
  return value >= low && value <= high;
}

// Extended keys (character code 0): Ctrl-2, Shift-Tab, the Alt letters,
// the function keys and their Shift, Ctrl and Alt forms, the cursor keys,
// their Ctrl forms and the Alt digits; 0xFF is a letter that code page 437
// lacks.
bool valid_extended(int scan) {
  return scan == 0x03 || scan == 0x0F || in(scan, 0x10, 0x19) || in(scan, 0x1E, 0x26) ||
         in(scan, 0x2C, 0x32) || in(scan, 0x3B, 0x44) || scan == 0x47 || scan == 0x48 ||
         scan == 0x49 || scan == 0x4B || scan == 0x4D || in(scan, 0x4F, 0x53) ||
         in(scan, 0x54, 0x71) || in(scan, 0x73, 0x84) || scan == 0xFF;
}

// A character below 128 comes from a key with a scan code; one from 128
// up is a typed code page 437 character, which has none.
bool valid_word(std::uint16_t word) {
  const int code = word & 0xFF;
  const int scan = word >> 8;
  if (code == 0) return valid_extended(scan);
  if (code < 128) return in(scan, 0x01, 0x39);
  return scan == 0;
}

void check(const std::vector<std::uint16_t>& words) {
  for (const std::uint16_t w : words) {
    if (!valid_word(w)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static host::KeyDecoder* const decoders[] = {
      new host::KeyDecoder("xterm"), new host::KeyDecoder("tmux-256color"),
      new host::KeyDecoder("screen"), new host::KeyDecoder("linux"), new host::KeyDecoder("rxvt")};
  constexpr std::size_t kTypes = sizeof(decoders) / sizeof(decoders[0]);
  if (size < 2) return 0;
  host::KeyDecoder& decoder = *decoders[data[0] % kTypes];
  const std::size_t split = data[1];
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  std::size_t left = size - 2;
  while (left > 0) {
    const std::size_t n = split == 0 || split > left ? left : split;
    decoder.push(bytes, n);
    check(decoder.take_keys());
    bytes += n;
    left -= n;
  }
  // The wait for the rest of a sequence runs out: the decoder is empty after.
  check(decoder.take_partial());
  if (decoder.partial()) std::abort();
  return 0;
}
