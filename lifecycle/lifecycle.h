#pragma once
// Start-up, the ends of the program and its reports. Every end runs
// return_to_dos, which silences the speaker, shows the cursor and puts back
// the interrupt services that start-up took over.

#include <array>
#include <cstdint>

#include "lifecycle/services.h"

namespace lifecycle {

// What start-up hands control to: the test procedure.
class Procedure {
 public:
  virtual ~Procedure() = default;
  // Every field to zero or empty.
  virtual void reset() = 0;
  // Runs the procedure; it ends the program and never returns.
  virtual void run() = 0;
};

class Lifecycle {
 public:
  explicit Lifecycle(Services& services) : s_(services) {}

  [[noreturn]] void start_up(Procedure& procedure);
  [[noreturn]] void end_program();
  // The fatal error report naming the step; step 0 means no step is known.
  [[noreturn]] void raise_error(int code, int step);
  [[noreturn]] void report_break();
  [[noreturn]] void return_to_dos();
  // The ending steps alone, for an end forced from outside (a host signal).
  void put_back();

 private:
  void write(std::string_view text);
  void take_over_services();

  Services& s_;
  std::array<machine::Service, 3> kept_{};  // 00h, 04h, 1Bh
  bool services_taken_ = false;
};

}  // namespace lifecycle
