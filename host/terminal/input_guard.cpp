#include "host/terminal/input_guard.h"

#include <string>
#include <string_view>

namespace host {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kKeyFinals = "ABCDEFGHPQRSZ~";
constexpr std::size_t kMaxDigits = 3;
constexpr std::string_view kStringIntroducers = "P]_^X";  // DCS, OSC, APC, PM, SOS
constexpr int kMouseReportBytes = 3;
constexpr unsigned char kCsi8 = 0x9B;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;

bool string_introducer8(unsigned char b) {
  return b == 0x90 || b == 0x98 || b == 0x9D || b == 0x9E || b == 0x9F;
}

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

// ESC [ 1 ; m R is F3 with a modifier m of 2 to 16; any other R ends a
// cursor position report.
bool key_with_r(std::string_view p) {
  if (p.size() < 3 || p.size() > 4 || p.substr(0, 2) != "1;") return false;
  const int modifier = std::stoi(std::string(p.substr(2)));
  return modifier >= 2 && modifier <= 16;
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
      case State::StringStart:
        string_start(b, out);
        break;
      case State::String:
        control_string(b, out);
        break;
      case State::Mouse:
        if (--mouse_bytes_ == 0) reset();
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
  if (state_ == State::StringStart && held_[1] != ']') out = held_[1] == 'P' ? "\x1bp" : held_;
  reset();
  return out;
}

void InputGuard::reset() {
  state_ = State::Normal;
  held_.clear();
  continuation_ = 0;
  refused_ = false;
  mouse_bytes_ = 0;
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
  if (string_introducer8(b)) {
    state_ = State::String;
    return;
  }
  if (b == kCsi8) {  // no key sends it: read to its end and dropped
    held_ = "\x1b[";
    state_ = State::Csi;
    refused_ = true;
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
  } else if (kStringIntroducers.find(c) != std::string_view::npos) {
    held_ += c;
    state_ = State::StringStart;
  } else if (b < 0x80) {
    out.back() += held_ + c;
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
    csi_final(c, out);
  } else if (b >= 0x20 && b <= 0x3F) {
    refused_ = refused_ || !key_parameters(std::string(parameters) + c);
    if (!refused_) held_ += c;
  } else {
    reset();
    normal(b, out);
  }
}

void InputGuard::csi_final(char c, Pieces& out) {
  const std::string_view parameters = std::string_view(held_).substr(2);
  const bool mouse = c == 'M' && parameters.empty() && !refused_;
  const bool key = !refused_ && kKeyFinals.find(c) != std::string_view::npos &&
                   (c != 'R' || key_with_r(parameters));
  if (key) out.back() += held_ + c;
  reset();
  if (mouse) {
    state_ = State::Mouse;
    mouse_bytes_ = kMouseReportBytes;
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

// A string introducer followed by anything is a control string; alone it
// is a key (see release).
void InputGuard::string_start(unsigned char b, Pieces& out) {
  reset();
  state_ = State::String;
  control_string(b, out);
}

// A control string ends with BEL or with ESC \, and is given up at CAN or
// SUB; an escape before anything else ends it too and counts on its own.
void InputGuard::control_string(unsigned char b, Pieces& out) {
  if (string_escape_) {
    reset();
    if (b == '\\') return;
    held_.assign(1, kEsc);
    state_ = State::Escape;
    escape(b, out);
  } else if (b == static_cast<unsigned char>(kEsc)) {
    string_escape_ = true;
  } else if (b == 0x07 || b == kCan || b == kSub) {
    reset();
  }
}

}  // namespace host
