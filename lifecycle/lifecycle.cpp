/*
 * Brings the program up and takes it down again. start_up opens the screen, takes over the
 * interrupt vectors and runs the procedure; a normal end, an error and a break each print their
 * own text and then meet in return_to_dos, which restores the machine before it terminates.
 */
#include "lifecycle/lifecycle.h"

#include <string>

#include "core/errors.h"
#include "machine/interrupt_guard.h"

namespace lifecycle {

namespace {

constexpr std::array<int, 3> kTakenInterrupts{0x00, 0x04, machine::kBreakInterrupt};

}  // namespace

void Lifecycle::start_up(Procedure& procedure) {
  procedure.reset();
  s_.console.open_screen();
  take_over_services();
  s_.tones.silence();
  s_.console.clear_screen();
  procedure.run();
  end_program();  // run never returns; this keeps every path ending
}

void Lifecycle::take_over_services() {
  machine::InterruptGuard guard(s_.machine);
  for (std::size_t i = 0; i < kTakenInterrupts.size(); ++i) {
    // The old vectors are all kept before the first is replaced, at the same index as in
    // kTakenInterrupts, which put_back relies on.
    kept_[i] = s_.machine.vector(kTakenInterrupts[i]);
  }
  s_.machine.set_vector(0x00, [] { core::raise(core::ErrorCode::DivisionByZero); });
  s_.machine.set_vector(0x04, [] { core::raise(core::ErrorCode::Overflow); });
  s_.machine.set_vector(machine::kBreakInterrupt, [this] { s_.console.on_break(); });
  s_.tones.keep_clock_service();
  services_taken_ = true;
}

void Lifecycle::end_program() {
  s_.console.new_line();
  return_to_dos();
}

void Lifecycle::raise_error(int code, int step) {
  s_.console.new_line();
  write(core::error_message(code));
  write(" in line ");
  if (step == 0) {
    write("Internal Error - No Line Number");
    s_.console.new_line();
    return_to_dos();
  }
  write(std::to_string(step));
  s_.console.new_line();
  s_.console.new_line();
  return_to_dos();
}

void Lifecycle::report_break() {
  s_.console.put_char(13);
  write("*Break*");
  s_.console.new_line();
  return_to_dos();
}

void Lifecycle::return_to_dos() {
  put_back();
  s_.machine.terminate(0);
}

void Lifecycle::put_back() {
  s_.console.hide_key_labels();
  s_.tones.silence();
  s_.console.show_cursor();
  // Without this test, an end before take_over_services would write vectors that were never kept.
  // Clearing the flag below keeps a second call from restoring them again.
  if (!services_taken_) return;
  machine::InterruptGuard guard(s_.machine);
  for (std::size_t i = kTakenInterrupts.size(); i-- > 0;) {
    s_.machine.set_vector(kTakenInterrupts[i], kept_[i]);
  }
  services_taken_ = false;
}

void Lifecycle::write(std::string_view text) {
  s_.console.put_chars(text);
}

}  // namespace lifecycle
