#pragma once
// Turns the bytes that a terminal sends into PC key words. The decoder is
// fed bytes (it reads no file itself), so it works the same on a real
// terminal and in tests.
//
// One table of states reads the shapes that terminals send (ECMA-48): keys
// are printable characters, UTF-8 characters, control characters, an
// escape before any of them (Alt), and the CSI (ESC [) and SS3 (ESC O)
// sequences of the keys; the terminal type's own key strings from terminfo
// come first, whatever their shape. Everything that the terminal sends on
// its own, which no key sends, is read to its end and dropped:
// - a CSI sequence that is not the shape of a key: at most two numbers of
//   up to three digits, then a final byte (so not ESC [ ? A, ESC [ SP A,
//   ESC [ u, a focus report ESC [ I, ...); with R only the shape of a
//   function key with a modifier (ESC [ 1 ; 2 R), as a cursor position
//   report (ESC [ 12 ; 40 R) is not a key;
// - mouse reports: ESC [ M and the three bytes after it, and the longer
//   forms (ESC [ < ... M), which are not the shape of a key;
// - control strings of any length (ESC P, ESC ], ESC _, ESC ^, ESC X and
//   their 8-bit forms, to BEL or ESC \), which terminals send only when
//   asked; such an introducer alone, with nothing after it within the wait
//   for the rest of a sequence, is an Alt key;
// - the 8-bit CSI, and bytes 128 to 255 outside a complete, valid UTF-8
//   character.
// A sequence broken off by a byte that does not belong is dropped, and the
// byte counts alone; a control string also ends at CAN or SUB, or when its
// bytes stop coming. An SS3 sequence that no key sends is the keys its
// bytes spell (Alt-O, then the byte).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/keys/key.h"
#include "host/terminal/input/sequence_keys.h"

namespace host {

class KeyDecoder {
 public:
  // Decodes for the terminal type `term` (terminfo name); input is UTF-8
  // whatever the locale. A type that terminfo lacks still decodes the
  // sequences that terminals share.
  explicit KeyDecoder(const std::string& term);

  void push(const char* bytes, std::size_t count);
  void push(const std::string& bytes) { push(bytes.data(), bytes.size()); }
  // The key words of every key complete so far, in order.
  std::vector<std::uint16_t> take_keys();
  // True when the bytes so far end in the start of a sequence (a lone Esc,
  // say) that waits for more bytes.
  bool partial() const { return state_ != State::kGround; }
  // How long to wait for the rest of a partial sequence before taking it as
  // it stands.
  std::chrono::milliseconds partial_wait() const;
  // Takes a partial sequence as what it is so far (Esc alone, Alt-[ ...).
  std::vector<std::uint16_t> take_partial();

  // The states and actions of the decoder's table (key_decoder.cpp).
  enum class State : std::uint8_t {
    kGround,
    kEscape,
    kCsi,
    kCsiIgnore,  // a CSI sequence that is no key's, read to its end
    kSs3,
    kUtf8,
    kStringStart,  // a control string's introducer, nothing after it yet
    kString,
    kStringEscape,
    kMouse,  // the three bytes of an X10 mouse report
  };
  enum class Action : std::uint8_t {
    kIgnore,
    kType,
    kControl,
    kEscape,
    kEscapeKey,
    kParameter,
    kCsiEnd,
    kSs3End,
    kIntroducer,
    kLead,
    kContinue,
    kBreak,
    kBreakToEscape,
    kMouseByte,
  };

 private:
  void step(unsigned char b);
  void act(Action action, unsigned char b, State from);
  void match(unsigned char b);
  void replay();
  void begin_escape(bool match_strings);
  void csi_end(unsigned char b);
  void ss3_end(unsigned char b);
  void lead(unsigned char b, State from);
  void next_continuation(unsigned char b);
  void end_partial();
  void reread(unsigned char b, State from);
  void emit(Key key);

  KeyStrings strings_;
  State state_ = State::kGround;
  bool matching_ = false;   // the bytes since the escape begin a key string
  std::string sequence_;    // those bytes, while matching
  std::string parameters_;  // of the CSI sequence being read
  char introducer_ = 0;     // of the control string just begun
  char32_t character_ = 0;  // the UTF-8 character being read, so far
  int continuations_ = 0;   // its continuation bytes still to come
  int length_ = 0;          // its length in bytes
  bool alt_ = false;        // an escape came before it
  int mouse_bytes_ = 0;     // bytes of a mouse report still to come
  std::vector<std::uint16_t> words_;
};

}  // namespace host
