#pragma once
// Keeps from the key library (libtermkey 0.22) the input that it misreads,
// reading past its tables or uninitialised memory, crashing or looping, and
// everything that the terminal sends on its own, which no key sends:
// - a CSI sequence (ESC [) that is not the shape of a key: at most two
//   numbers of up to three digits, then one of A-H, P-S, Z or ~ (so not
//   ESC [ ? A, ESC [ SP A, ESC [ u, a focus report ESC [ I, ...); with R
//   only the shape of a function key with a modifier (ESC [ 1 ; 2 R), as a
//   cursor position report (ESC [ 12 ; 40 R) is not a key;
// - mouse reports: ESC [ M and the three bytes after it, and the longer
//   forms (ESC [ < ... M), which are not the shape of a key;
// - an SS3 sequence (ESC O) whose last byte is not a printable ASCII one;
// - control strings of any length (ESC P, ESC ], ESC _, ESC ^, ESC X and
//   their 8-bit forms, to BEL or ESC \), which terminals send only when
//   asked. Such an introducer alone, with nothing after it within the wait
//   for the rest of a sequence, is an Alt key (ESC P goes on as ESC p, the
//   same Alt-P key, as the library takes ESC P as a string's start);
// - bytes 128 to 255 outside a complete, valid UTF-8 character.
// A sequence that is not a key's is read to its end and dropped; one broken
// off by a byte that does not belong is dropped, and the byte counts alone;
// a control string also ends at CAN or SUB, or when its bytes stop coming.
// Everything else passes unchanged and in order; the start of a sequence or
// of a character not yet complete is held back until it is.

#include <cstddef>
#include <string>
#include <vector>

namespace host {

class InputGuard {
 public:
  // The bytes that may go on to the library now, in pieces: after each
  // piece but the last the library is to take what it holds as it stands
  // (an Esc key pressed twice is two Esc keys, not the start of a longer
  // key whose rest the guard has not seen).
  std::vector<std::string> pass(const char* bytes, std::size_t count);
  // What is held back that the library may take as it stands (an escape,
  // the start of a sequence); an unfinished character is dropped.
  std::string release();
  bool holding() const { return state_ != State::Normal; }

 private:
  enum class State { Normal, Escape, Csi, Ss3, Character, StringStart, String, Mouse };

  using Pieces = std::vector<std::string>;
  void normal(unsigned char b, Pieces& out);
  void escape(unsigned char b, Pieces& out);
  void csi(unsigned char b, Pieces& out);
  void ss3(unsigned char b, Pieces& out);
  void character(unsigned char b, Pieces& out);
  void string_start(unsigned char b, Pieces& out);
  void control_string(unsigned char b, Pieces& out);
  void csi_final(char c, Pieces& out);
  void reset();

  State state_ = State::Normal;
  std::string held_;
  int continuation_ = 0;        // UTF-8 continuation bytes still to come
  int mouse_bytes_ = 0;         // bytes of a mouse report still to come
  bool string_escape_ = false;  // an escape inside a control string
  bool refused_ = false;        // the CSI sequence held is dropped when it ends
};

}  // namespace host
