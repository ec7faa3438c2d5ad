#include "host/terminal/input/key_decoder.h"

#include <array>
#include <utility>

#include "host/keys/key_words.h"

namespace host {

namespace {

using State = KeyDecoder::State;
using Action = KeyDecoder::Action;

constexpr unsigned char kEsc = 0x1B;
constexpr int kMouseReportBytes = 3;
// A terminal sends the bytes of one key together; bytes further apart than
// this are keys of their own (an Esc, then a [).
constexpr std::chrono::milliseconds kPartialWait{50};

struct Row {
  State state;
  unsigned char first;
  unsigned char last;
  Action action;
  State next;
};

// What each byte does in each state. Within a state a later row wins over
// an earlier one for the bytes they share, so each state begins with what
// most bytes do.
constexpr Row kRows[] = {
    {State::kGround, 0x00, 0x7F, Action::kControl, State::kGround},
    {State::kGround, 0x20, 0x7E, Action::kType, State::kGround},
    {State::kGround, 0x1B, 0x1B, Action::kEscape, State::kEscape},
    {State::kGround, 0x80, 0xFF, Action::kIgnore, State::kGround},     // not in a character
    {State::kGround, 0x9B, 0x9B, Action::kIgnore, State::kCsiIgnore},  // 8-bit CSI: no key's
    {State::kGround, 0x90, 0x90, Action::kIgnore, State::kString},     // DCS
    {State::kGround, 0x98, 0x98, Action::kIgnore, State::kString},     // SOS
    {State::kGround, 0x9D, 0x9F, Action::kIgnore, State::kString},     // OSC, PM, APC
    {State::kGround, 0xC2, 0xF4, Action::kLead, State::kUtf8},

    // After an escape: Alt with a key, or a sequence's introducer. A byte
    // that no character holds is dropped and the escape still waits.
    {State::kEscape, 0x00, 0x7F, Action::kControl, State::kGround},
    {State::kEscape, 0x20, 0x7E, Action::kType, State::kGround},
    {State::kEscape, 0x1B, 0x1B, Action::kEscapeKey, State::kEscape},
    {State::kEscape, '[', '[', Action::kIgnore, State::kCsi},
    {State::kEscape, 'O', 'O', Action::kIgnore, State::kSs3},
    {State::kEscape, 'P', 'P', Action::kIntroducer, State::kStringStart},
    {State::kEscape, 'X', 'X', Action::kIntroducer, State::kStringStart},
    {State::kEscape, ']', '_', Action::kIntroducer, State::kStringStart},  // ] ^ _
    {State::kEscape, 0x80, 0xFF, Action::kIgnore, State::kEscape},
    {State::kEscape, 0xC2, 0xF4, Action::kLead, State::kUtf8},

    {State::kCsi, 0x00, 0xFF, Action::kBreak, State::kGround},
    {State::kCsi, 0x20, 0x2F, Action::kIgnore, State::kCsiIgnore},  // intermediate bytes
    {State::kCsi, 0x30, 0x3F, Action::kParameter, State::kCsi},
    {State::kCsi, 0x40, 0x7E, Action::kCsiEnd, State::kGround},

    {State::kCsiIgnore, 0x00, 0xFF, Action::kBreak, State::kGround},
    {State::kCsiIgnore, 0x20, 0x3F, Action::kIgnore, State::kCsiIgnore},
    {State::kCsiIgnore, 0x40, 0x7E, Action::kIgnore, State::kGround},

    {State::kSs3, 0x00, 0xFF, Action::kBreak, State::kGround},
    {State::kSs3, 0x20, 0x7E, Action::kSs3End, State::kGround},

    {State::kUtf8, 0x00, 0xFF, Action::kBreak, State::kGround},
    {State::kUtf8, 0x80, 0xBF, Action::kContinue, State::kUtf8},

    // A control string ends with BEL or ESC \, and is given up at CAN or
    // SUB; an escape before anything else ends it and starts a sequence.
    {State::kString, 0x00, 0xFF, Action::kIgnore, State::kString},
    {State::kString, 0x07, 0x07, Action::kIgnore, State::kGround},
    {State::kString, 0x18, 0x18, Action::kIgnore, State::kGround},
    {State::kString, 0x1A, 0x1A, Action::kIgnore, State::kGround},
    {State::kString, 0x1B, 0x1B, Action::kIgnore, State::kStringEscape},
    {State::kStringEscape, 0x00, 0xFF, Action::kBreakToEscape, State::kEscape},
    {State::kStringEscape, '\\', '\\', Action::kIgnore, State::kGround},

    {State::kMouse, 0x00, 0xFF, Action::kMouseByte, State::kMouse},
};

struct Step {
  Action action = Action::kIgnore;
  State next = State::kGround;
};

constexpr std::size_t kStates = static_cast<std::size_t>(State::kMouse) + 1;
using Table = std::array<std::array<Step, 256>, kStates>;

constexpr std::size_t index(State s) {
  return static_cast<std::size_t>(s);
}

// A string's introducer followed by anything is a control string: its first
// byte does what a string's bytes do.
constexpr Table build_table() {
  Table table{};
  for (const Row& row : kRows) {
    for (int b = row.first; b <= row.last; ++b) {
      table[index(row.state)][static_cast<std::size_t>(b)] = {row.action, row.next};
    }
  }
  table[index(State::kStringStart)] = table[index(State::kString)];
  return table;
}

constexpr Table kTable = build_table();

// Continuation bytes after a UTF-8 lead byte (0xC2 to 0xF4).
int continuations(unsigned char lead) {
  return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
}

// A complete character is valid unless it is longer than its code point
// needs, a surrogate or beyond Unicode.
bool valid_character(char32_t c, int length) {
  constexpr std::array<char32_t, 4> kLeast = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[static_cast<std::size_t>(length - 1)]) return false;
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

Key with_alt(Key key, bool alt) {
  if (alt) key.modifiers |= kKeyAlt;
  return key;
}

}  // namespace

KeyDecoder::KeyDecoder(const std::string& term) : strings_(term) {}

void KeyDecoder::push(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) step(static_cast<unsigned char>(bytes[i]));
}

std::vector<std::uint16_t> KeyDecoder::take_keys() {
  return std::exchange(words_, {});
}

std::chrono::milliseconds KeyDecoder::partial_wait() const {
  return kPartialWait;
}

std::vector<std::uint16_t> KeyDecoder::take_partial() {
  end_partial();
  return take_keys();
}

void KeyDecoder::step(unsigned char b) {
  if (matching_) return match(b);
  const State from = state_;
  const Step s = kTable[index(from)][b];
  state_ = s.next;
  act(s.action, b, from);
}

void KeyDecoder::act(Action action, unsigned char b, State from) {
  switch (action) {
    case Action::kIgnore:
      return;
    case Action::kType:
      return emit(with_alt(Key::typed(b), from == State::kEscape));
    case Action::kControl:
      return emit(with_alt(control_key(b), from == State::kEscape));
    case Action::kEscape:
      return begin_escape(true);
    case Action::kEscapeKey:  // Esc twice is two Esc keys
      emit(Key::named(KeyName::kEscape));
      return begin_escape(true);
    case Action::kParameter:
      parameters_ += static_cast<char>(b);
      if (!key_parameters(parameters_)) state_ = State::kCsiIgnore;
      return;
    case Action::kCsiEnd:
      return csi_end(b);
    case Action::kSs3End:
      return ss3_end(b);
    case Action::kIntroducer:
      introducer_ = static_cast<char>(b);
      return;
    case Action::kLead:
      return lead(b, from);
    case Action::kContinue:
      return next_continuation(b);
    case Action::kBreak:
      return reread(b, from);
    case Action::kBreakToEscape:
      begin_escape(true);
      return step(b);
    case Action::kMouseByte:
      if (--mouse_bytes_ == 0) state_ = State::kGround;
      return;
  }
}

// An escape starts a sequence. While the bytes since it begin one of the
// terminal's own key strings, they are held for that string; once they
// cannot, they are read again through the table (replay).
void KeyDecoder::begin_escape(bool match_strings) {
  state_ = State::kEscape;
  parameters_.clear();
  sequence_.assign(1, static_cast<char>(kEsc));
  matching_ = match_strings && strings_.match(sequence_).longer;
}

void KeyDecoder::match(unsigned char b) {
  sequence_ += static_cast<char>(b);
  const KeyStrings::Match m = strings_.match(sequence_);
  if (m.key) {
    matching_ = false;
    state_ = State::kGround;
    return emit(*m.key);
  }
  if (!m.longer) replay();
}

void KeyDecoder::replay() {
  const std::string bytes = std::exchange(sequence_, {});
  begin_escape(false);
  for (std::size_t i = 1; i < bytes.size(); ++i) step(static_cast<unsigned char>(bytes[i]));
}

void KeyDecoder::csi_end(unsigned char b) {
  if (b == 'M' && parameters_.empty()) {
    state_ = State::kMouse;
    mouse_bytes_ = kMouseReportBytes;
    return;
  }
  if (const auto key = csi_key(parameters_, static_cast<char>(b))) emit(*key);
}

void KeyDecoder::ss3_end(unsigned char b) {
  if (const auto key = ss3_key(static_cast<char>(b))) return emit(*key);
  emit(Key::typed('O', kKeyAlt));
  step(b);
}

void KeyDecoder::lead(unsigned char b, State from) {
  continuations_ = continuations(b);
  length_ = continuations_ + 1;
  character_ = b & (0x3FU >> continuations_);
  alt_ = from == State::kEscape;
}

void KeyDecoder::next_continuation(unsigned char b) {
  character_ = (character_ << 6) | (b & 0x3FU);
  if (--continuations_ > 0) return;
  state_ = State::kGround;
  const bool alt = std::exchange(alt_, false);
  if (valid_character(character_, length_)) emit(with_alt(Key::typed(character_), alt));
}

// A byte that breaks a sequence off counts on its own; after an unfinished
// character the escape before it still waits.
void KeyDecoder::reread(unsigned char b, State from) {
  if (from == State::kUtf8 && std::exchange(alt_, false)) begin_escape(true);
  step(b);
}

// The wait for the rest of a sequence has run out: what is held is taken as
// it stands.
void KeyDecoder::end_partial() {
  while (matching_) replay();
  const State held = state_;
  state_ = State::kGround;
  switch (held) {
    case State::kEscape:
      return emit(Key::named(KeyName::kEscape));
    case State::kCsi:
      emit(Key::typed('[', kKeyAlt));
      for (const char c : std::exchange(parameters_, {})) step(static_cast<unsigned char>(c));
      return;
    case State::kSs3:
      return emit(Key::typed('O', kKeyAlt));
    case State::kStringStart:
      return emit(Key::typed(static_cast<unsigned char>(introducer_), kKeyAlt));
    case State::kUtf8:
      if (std::exchange(alt_, false)) emit(Key::named(KeyName::kEscape));
      return;
    default:
      return;
  }
}

void KeyDecoder::emit(Key key) {
  if (const auto word = pc_key_word(key)) words_.push_back(*word);
}

}  // namespace host
