#include "host/terminal/key_decoder.h"

#include <termkey.h>

#include <stdexcept>
#include <utility>

#include "host/terminal/key_map.h"

namespace host {

namespace {

// Reads no file and changes no terminal modes: the host owns both. An
// unknown terminal type still decodes the common escape sequences.
constexpr int kFlags = TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOTERMIOS;

}  // namespace

KeyDecoder::KeyDecoder(const std::string& term) : tk_(termkey_new_abstract(term.c_str(), kFlags)) {
  if (tk_ == nullptr) throw std::runtime_error("the key decoder could not start");
  termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
}

KeyDecoder::~KeyDecoder() {
  termkey_destroy(tk_);
}

void KeyDecoder::push(const char* bytes, std::size_t count) {
  const std::vector<std::string> pieces = guard_.pass(bytes, count);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    feed(pieces[i]);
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
    collect(false);
  }
}

std::vector<std::uint16_t> KeyDecoder::take_keys() {
  return std::exchange(keys_, {});
}

std::vector<std::uint16_t> KeyDecoder::take_partial() {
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
    if (const auto word = pc_key_word(key)) keys_.push_back(*word);
  }
}

}  // namespace host
