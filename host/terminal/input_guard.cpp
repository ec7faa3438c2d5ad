#include "host/terminal/input_guard.h"

#include <string_view>

namespace host {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kKeyFinals = "ABCDEFGHPQRSZ~";
constexpr std::size_t kMaxDigits = 3;

bool continuation_byte(unsigned char b) {
  return b >= 0x80 && b <= 0xBF;
}

// Continuation bytes after a lead byte; -1 for a byte that cannot lead.
int continuations(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return -1;
}

// The parameters of a key's CSI sequence so far ("1;5" of ESC [ 1 ; 5 D):
// at most two numbers of up to three digits; an empty number only last.
bool key_parameters(std::string_view p) {
  const std::size_t semicolon = p.find(';');
  const std::string_view first = p.substr(0, semicolon);
  const std::string_view second =
      semicolon == std::string_view::npos ? std::string_view() : p.substr(semicolon + 1);
  const auto number = [](std::string_view n) {
    return n.size() <= kMaxDigits && n.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!number(first) || !number(second)) return false;
  return semicolon == std::string_view::npos || !first.empty();
}

}  // namespace

std::vector<std::string> InputGuard::pass(const char* bytes, std::size_t count) {
  Pieces out(1);
  for (std::size_t i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    switch (state_) {
      case State::Normal:
        normal(b, out);
        break;
      case State::Escape:
        escape(b, out);
        break;
      case State::Csi:
        csi(b, out);
        break;
      case State::Ss3:
        ss3(b, out);
        break;
      case State::Character:
        character(b, out);
        break;
      case State::String:
        control_string(b, out);
        break;
    }
  }
  return out;
}

std::string InputGuard::release() {
  std::string out;
  if (state_ == State::Escape || state_ == State::Ss3 || (state_ == State::Csi && !refused_)) {
    out = held_;
  }
  if (state_ == State::Character && held_[0] == kEsc) out.assign(1, kEsc);
  reset();
  return out;
}

void InputGuard::reset() {
  state_ = State::Normal;
  held_.clear();
  continuation_ = 0;
  refused_ = false;
  string_length_ = 0;
  string_escape_ = false;
}

void InputGuard::normal(unsigned char b, Pieces& out) {
  if (b < 0x80) {
    if (b == static_cast<unsigned char>(kEsc)) {
      held_.assign(1, kEsc);
      state_ = State::Escape;
    } else {
      out.back() += static_cast<char>(b);
    }
    return;
  }
  continuation_ = continuations(b);
  if (continuation_ < 0) return;  // a stray byte: not part of any character
  held_.assign(1, static_cast<char>(b));
  state_ = State::Character;
}

// An escape is held until the byte after it is known, so that the library
// never sees an escape and a byte together that the guard has not seen
// together: a byte dropped after an escape leaves the escape waiting.
void InputGuard::escape(unsigned char b, Pieces& out) {
  const auto c = static_cast<char>(b);
  if (c == '[' || c == 'O') {
    held_ += c;
    state_ = c == '[' ? State::Csi : State::Ss3;
  } else if (c == kEsc) {
    out.back() += kEsc;
    out.emplace_back();  // the first escape alone: taken as it stands
  } else if (c == ']') {
    reset();
    state_ = State::String;
  } else if (b < 0x80) {
    out.back() += held_ + (c == 'P' ? 'p' : c);
    reset();
  } else if ((continuation_ = continuations(b)) > 0) {
    held_ += c;
    state_ = State::Character;
  }
}

// A sequence that is not a key's is read to its final byte and dropped;
// a byte that no sequence holds breaks it off and counts on its own.
void InputGuard::csi(unsigned char b, Pieces& out) {
  const auto c = static_cast<char>(b);
  const std::string_view parameters = std::string_view(held_).substr(2);
  if (b >= 0x40 && b <= 0x7E) {
    if (!refused_ && kKeyFinals.find(c) != std::string_view::npos) out.back() += held_ + c;
    reset();
  } else if (b >= 0x20 && b <= 0x3F) {
    refused_ = refused_ || !key_parameters(std::string(parameters) + c);
    if (!refused_) held_ += c;
  } else {
    reset();
    normal(b, out);
  }
}

void InputGuard::ss3(unsigned char b, Pieces& out) {
  if (b >= 0x20 && b <= 0x7E) out.back() += held_ + static_cast<char>(b);
  reset();
}

void InputGuard::character(unsigned char b, Pieces& out) {
  if (!continuation_byte(b)) {
    // An unfinished character is dropped; an escape before it still waits.
    const bool escaped = held_[0] == kEsc;
    reset();
    if (escaped) {
      held_.assign(1, kEsc);
      state_ = State::Escape;
      escape(b, out);
    } else {
      normal(b, out);
    }
    return;
  }
  held_ += static_cast<char>(b);
  if (--continuation_ == 0) {
    out.back() += held_;
    reset();
  }
}

// A control string ends with BEL or with ESC \; an escape before anything
// else ends it too and counts on its own, and so does a string longer than
// any terminal report.
void InputGuard::control_string(unsigned char b, Pieces& out) {
  constexpr std::size_t kLongestString = 512;
  if (string_escape_) {
    reset();
    if (b == '\\') return;
    held_.assign(1, kEsc);
    state_ = State::Escape;
    escape(b, out);
  } else if (b == static_cast<unsigned char>(kEsc)) {
    string_escape_ = true;
  } else if (b == 0x07 || ++string_length_ > kLongestString) {
    reset();
  }
}

}  // namespace host
