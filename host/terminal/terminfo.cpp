#include "host/terminal/terminfo.h"

#include <curses.h>
#include <term.h>

namespace host::terminfo {

namespace {

// Looks up in `loaded`, leaving whatever description was current before.
class Current {
 public:
  explicit Current(void* loaded) : previous_(set_curterm(static_cast<TERMINAL*>(loaded))) {}
  ~Current() { set_curterm(previous_); }
  Current(const Current&) = delete;
  Current& operator=(const Current&) = delete;

 private:
  TERMINAL* previous_;
};

// tputs hands its output to a function without context; this is where
// the call in progress collects it.
thread_local std::string* collected = nullptr;

int collect(int c) {
  collected->push_back(static_cast<char>(c));
  return c;
}

}  // namespace

// File descriptor -1: the description only, no file is asked for a size.
Description::Description(const std::string& term) {
  TERMINAL* const previous = cur_term;
  int status = 0;
  if (setupterm(term.c_str(), -1, &status) == OK) loaded_ = cur_term;
  set_curterm(previous);
}

Description::~Description() {
  if (loaded_ != nullptr) del_curterm(static_cast<TERMINAL*>(loaded_));
}

std::string Description::string(const char* name) const {
  if (loaded_ == nullptr) return {};
  Current current(loaded_);
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

bool Description::flag(const char* name) const {
  if (loaded_ == nullptr) return false;
  Current current(loaded_);
  return tigetflag(name) > 0;
}

int Description::number(const char* name) const {
  if (loaded_ == nullptr) return 0;
  Current current(loaded_);
  const int value = tigetnum(name);
  return value > 0 ? value : 0;
}

std::string Description::padded(const std::string& capability) const {
  if (loaded_ == nullptr || capability.empty()) return {};
  Current current(loaded_);
  std::string out;
  collected = &out;
  tputs(capability.c_str(), 1, collect);
  collected = nullptr;
  return out;
}

std::string expand(const std::string& pattern, int a) {
  if (pattern.empty()) return {};
  const char* s = tiparm(pattern.c_str(), a);
  return s == nullptr ? std::string() : std::string(s);
}

std::string expand(const std::string& pattern, int a, int b) {
  if (pattern.empty()) return {};
  const char* s = tiparm(pattern.c_str(), a, b);
  return s == nullptr ? std::string() : std::string(s);
}

}  // namespace host::terminfo
