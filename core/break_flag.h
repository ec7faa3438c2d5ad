#pragma once
// The one-byte record of a Ctrl-Break that nobody has acted on yet. The
// Ctrl-Break service only sets it; each consumer takes it in one exchange.

namespace core {

class BreakFlag {
 public:
  void set() { pending_ = true; }
  bool is_set() const { return pending_; }
  // Tests and clears in one step.
  bool take() {
    const bool was = pending_;
    pending_ = false;
    return was;
  }

 private:
  bool pending_ = false;
};

}  // namespace core
