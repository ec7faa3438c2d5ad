#pragma once
// The guard of a section that must not be interrupted, such as the port
// writes that start a tone: they all carry one cycle stamp.

#include "machine/machine.h"

namespace machine {

// Disables interrupts for a guarded section and puts the flag back as it was,
// so that a section run from inside an interrupt service does not enable
// interrupts early.
class InterruptGuard {
 public:
  explicit InterruptGuard(Machine& m) : machine_(m), was_enabled_(m.interrupts_enabled()) {
    machine_.disable_interrupts();
  }
  ~InterruptGuard() {
    if (was_enabled_) machine_.enable_interrupts();
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  Machine& machine_;
  bool was_enabled_;
};

}  // namespace machine
