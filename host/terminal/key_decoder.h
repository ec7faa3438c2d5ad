#pragma once
// Turns the bytes that a terminal sends into PC key words. The decoder is
// fed bytes (it reads no file itself), so it works the same on a real
// terminal and in tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal/input_guard.h"

struct TermKey;

namespace host {

class KeyDecoder {
 public:
  // Decodes for the terminal type `term` (terminfo name); input is UTF-8
  // whatever the locale. Throws std::runtime_error when the library
  // cannot start.
  explicit KeyDecoder(const std::string& term);
  ~KeyDecoder();
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  void push(const char* bytes, std::size_t count);
  void push(const std::string& bytes) { push(bytes.data(), bytes.size()); }
  // The key words of every key complete so far, in order.
  std::vector<std::uint16_t> take_keys();
  // True when the bytes so far end in the start of a sequence (a lone Esc,
  // say) that waits for more bytes.
  bool partial() const { return partial_ || guard_.holding(); }
  // How long to wait for the rest of a partial sequence before taking it as
  // it stands.
  std::chrono::milliseconds partial_wait() const;
  // Takes a partial sequence as what it is so far (Esc alone, Alt-[ ...).
  std::vector<std::uint16_t> take_partial();

 private:
  void feed(const std::string& bytes);
  void collect(bool force);

  InputGuard guard_;
  TermKey* tk_;
  bool partial_ = false;
  std::vector<std::uint16_t> keys_;
};

}  // namespace host
