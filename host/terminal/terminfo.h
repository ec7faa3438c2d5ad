#pragma once
// The few calls of ncurses' low-level terminfo library that the back end
// uses, kept apart because its header defines every capability name as a
// macro.

#include <string>

namespace host::terminfo {

// One terminal type's description, loaded for lookups by capability name.
class Description {
 public:
  explicit Description(const std::string& term);
  ~Description();
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  bool known() const { return loaded_ != nullptr; }
  // Empty when the capability is absent.
  std::string string(const char* name) const;
  bool flag(const char* name) const;
  // 0 when absent.
  int number(const char* name) const;
  // The bytes to send for a capability string, as tputs gives them: its
  // padding requests ("$<5>") become this terminal's pad characters, or
  // nothing where the terminal paces itself (no line speed is known).
  std::string padded(const std::string& capability) const;

 private:
  void* loaded_ = nullptr;
};

// A parametrised capability with its parameters filled in.
std::string expand(const std::string& pattern, int a);
std::string expand(const std::string& pattern, int a, int b);

}  // namespace host::terminfo
