/*
 * Bytes from the terminal pass the input guard, go into libtermkey and come out as decoded keys,
 * which are turned first into the host's own Key and then into key words queued in keys_. Both
 * push and take_partial feed bytes and then drain the library through collect, which alone appends
 * to the queue. A caller pushes bytes and takes the queued words; if partial() is still true after
 * partial_wait(), take_partial settles what is held.
 */
#include "host/terminal/key_decoder.h"

#include <termkey.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <utility>

#include "host/keys/key.h"
#include "host/keys/key_words.h"

namespace host {

namespace {

// Reads no file and changes no terminal modes: the host owns both. An
// unknown terminal type still decodes the common escape sequences.
constexpr int kFlags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOTERMIOS;

struct Symbol {
  TermKeySym sym;
  KeyName name;
};

// Several symbols may share a name, as DEL and BACKSPACE do. Space is absent because key_of makes
// it a typed character, and a symbol missing here gives no key.
constexpr std::array<Symbol, 18> kSymbols = {{
    {TERMKEY_SYM_ENTER, KeyName::kEnter},
    {TERMKEY_SYM_KPENTER, KeyName::kKeypadEnter},
    {TERMKEY_SYM_ESCAPE, KeyName::kEscape},
    {TERMKEY_SYM_BACKSPACE, KeyName::kBackspace},
    {TERMKEY_SYM_DEL, KeyName::kBackspace},
    {TERMKEY_SYM_TAB, KeyName::kTab},
    {TERMKEY_SYM_UP, KeyName::kUp},
    {TERMKEY_SYM_DOWN, KeyName::kDown},
    {TERMKEY_SYM_LEFT, KeyName::kLeft},
    {TERMKEY_SYM_RIGHT, KeyName::kRight},
    {TERMKEY_SYM_HOME, KeyName::kHome},
    {TERMKEY_SYM_END, KeyName::kEnd},
    {TERMKEY_SYM_FIND, KeyName::kFind},
    {TERMKEY_SYM_SELECT, KeyName::kSelect},
    {TERMKEY_SYM_PAGEUP, KeyName::kPageUp},
    {TERMKEY_SYM_PAGEDOWN, KeyName::kPageDown},
    {TERMKEY_SYM_INSERT, KeyName::kInsert},
    {TERMKEY_SYM_DELETE, KeyName::kDelete},
}};

int modifiers_of(int termkey_modifiers) {
  int m = 0;
  if ((termkey_modifiers & TERMKEY_KEYMOD_SHIFT) != 0) m |= kKeyShift;
  if ((termkey_modifiers & TERMKEY_KEYMOD_ALT) != 0) m |= kKeyAlt;
  if ((termkey_modifiers & TERMKEY_KEYMOD_CTRL) != 0) m |= kKeyCtrl;
  return m;
}

std::optional<Key> key_of(const TermKeyKey& key) {
  const int modifiers = modifiers_of(key.modifiers);
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      if (key.code.codepoint < 0) return std::nullopt;
      return Key::typed(static_cast<char32_t>(key.code.codepoint), modifiers);
    case TERMKEY_TYPE_FUNCTION:
      return Key::numbered(key.code.number, modifiers);
    case TERMKEY_TYPE_KEYSYM:
      if (key.code.sym == TERMKEY_SYM_SPACE) return Key::typed(' ', modifiers);
      for (const Symbol& s : kSymbols) {
        if (s.sym == key.code.sym) return Key::named(s.name, modifiers);
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The abstract instance has no file descriptor, so its only input is what feed pushes.
KeyDecoder::KeyDecoder(const std::string& term) : tk_(termkey_new_abstract(term.c_str(), kFlags)) {
  if (tk_ == nullptr) throw std::runtime_error("the key decoder could not start");
  // Reports DEL as Backspace; the OR keeps the canonical flags already set.
  termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
}

KeyDecoder::~KeyDecoder() {
  termkey_destroy(tk_);
}

void KeyDecoder::push(const char* bytes, std::size_t count) {
  const std::vector<std::string> pieces = guard_.pass(bytes, count);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    feed(pieces[i]);
    // Two Esc bytes give the pieces "Esc" and "". Forcing after the first yields an Escape key at
    // once; otherwise the library would join that escape to the next bytes as an Alt key.
    if (i + 1 < pieces.size()) collect(true);
  }
}

// Bytes go in as far as the library's buffer has room; what is complete is
// decoded at once, so the buffer never stays full. A sequence too long for
// the buffer is taken as it stands.
void KeyDecoder::feed(const std::string& bytes) {
  const char* next = bytes.data();
  std::size_t count = bytes.size();
  while (count > 0) {
    std::size_t n = termkey_push_bytes(tk_, next, count);
    if (n == 0) {
      collect(true);
      n = termkey_push_bytes(tk_, next, count);
      if (n == 0) return;  // cannot happen: forcing empties the buffer
    }
    next += n;
    count -= n;
    // Unforced, so the start of a sequence stays in the library and is completed by later bytes.
    collect(false);
  }
}

std::vector<std::uint16_t> KeyDecoder::take_keys() {
  return std::exchange(keys_, {});
}

std::vector<std::uint16_t> KeyDecoder::take_partial() {
  // The guard's held bytes must go in before forcing, as the library has not seen them: ESC [
  // waits in the guard and becomes Alt-[ only once released.
  feed(guard_.release());
  collect(true);
  return take_keys();
}

std::chrono::milliseconds KeyDecoder::partial_wait() const {
  return std::chrono::milliseconds(termkey_get_waittime(tk_));
}

void KeyDecoder::collect(bool force) {
  partial_ = false;
  TermKeyKey key;
  for (;;) {
    const TermKeyResult r = force ? termkey_getkey_force(tk_, &key) : termkey_getkey(tk_, &key);
    if (r == TERMKEY_RES_AGAIN) {
      partial_ = true;
      return;
    }
    if (r != TERMKEY_RES_KEY) return;
    const auto k = key_of(key);
    // The event has already left the library's buffer, so skipping it lets the loop reach the keys
    // behind it.
    if (!k) continue;
    if (const auto word = pc_key_word(*k)) keys_.push_back(*word);
  }
}

}  // namespace host
