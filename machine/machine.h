#pragma once
// The stand-in PC: exactly the platform services the system uses.
//
// Interrupts (the timer, Ctrl-Break) are events at cycle times, delivered on
// the program's thread at the next call into the machine whose time has
// reached them, and only while interrupts are enabled. While they are
// disabled the machine's time stands still, so every port write of one
// guarded section carries the same cycle stamp.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "machine/cycles.h"
#include "machine/host.h"
#include "machine/interval_timer.h"
#include "machine/keyboard.h"
#include "machine/video.h"

namespace machine {

using Service = std::function<void()>;

// Thrown by terminate: the program has returned to the operating system.
struct ProgramEnd {
  int exit_code;
};

// Thrown by a host when the outside ends the program (a signal such as
// SIGTERM): the program runs its ending steps and the host then exits as
// that signal asks.
struct HostStop {
  int signal;
};

// Thrown by a host when it cannot go on (its sound output was lost): the
// program runs its ending steps, and the host reports the sentence on its
// way out and ends with a failure.
struct HostFailure {
  std::string sentence;
};

// What the speaker sounds from a given cycle on. Divisor 65536 is count 0.
struct SpeakerChange {
  Cycles at = 0;
  bool sounding = false;
  std::uint32_t divisor = 0;
  friend bool operator==(const SpeakerChange&, const SpeakerChange&) = default;
};

struct TimeOfDay {
  int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

inline constexpr int kTimerInterrupt = 0x08;
// The interrupt controller's command port, and the command that ends the
// interrupt in service.
inline constexpr std::uint16_t kInterruptControllerPort = 0x20;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;
// The speaker port: bit 0 gates channel 2 of the timer, bit 1 connects its
// output to the speaker; the speaker sounds the tone only with both set.
inline constexpr std::uint16_t kSpeakerPort = 0x61;
inline constexpr std::uint8_t kSpeakerGate = 0x01;
inline constexpr std::uint8_t kSpeakerData = 0x02;
inline constexpr std::uint8_t kSpeakerOn = kSpeakerGate | kSpeakerData;
inline constexpr int kBreakInterrupt = 0x1B;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;

class Machine {
 public:
  explicit Machine(Host& host, std::uint8_t video_mode = 3);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- processor and interrupt controller
  void disable_interrupts() { interrupts_enabled_ = false; }
  void enable_interrupts();
  bool interrupts_enabled() const { return interrupts_enabled_; }
  void set_vector(int number, Service service) { vectors_[number] = std::move(service); }
  const Service& vector(int number) const { return vectors_[number]; }
  // A software interrupt: runs the installed service now.
  void interrupt(int number);
  // Waits for the next event (halt until an interrupt); machine time then
  // stands at that event until the program's next call into the machine.
  // Clock ticks that nothing looks at may pass during the wait (see idle()).
  void idle();
  // Clock ticks that an idle sleeps through at most, at the normal rate and
  // with the clock unread since the last idle: a wake-up a second.
  static constexpr Cycles kTicksSleptThrough = 18;
  // Returns to the operating system; does not return.
  [[noreturn]] void terminate(int exit_code);

  // --- I/O ports: the interrupt controller, the timer and the speaker
  void out(std::uint16_t port, std::uint8_t value);
  std::uint8_t in(std::uint16_t port);

  // --- BIOS services
  Video& video() { return video_; }
  const Video& video() const { return video_; }
  // Keyboard function 01h: is a key word waiting? Idles once when none is.
  bool key_waiting();
  // Keyboard function 00h: takes the oldest key word, waiting for one.
  std::uint16_t take_key();
  // Time of day in clock ticks since midnight, kept by the clock tick service.
  std::uint32_t ticks_since_midnight() const {
    clock_read_ = true;
    return ticks_;
  }
  // The clock tick count is memory of the machine that anyone may write.
  void set_ticks_since_midnight(std::uint32_t ticks) { ticks_ = ticks % kTicksPerDay; }

  // --- DOS time services (get time, set time)
  TimeOfDay get_time();
  // False, changing nothing, when the time is not a valid time of day.
  bool set_time(const TimeOfDay& time);

  // --- what the outside does (called by the host)
  void key_arrived(std::uint16_t word) { type_ahead_.push(word); }
  void ctrl_break() { break_requested_ = true; }
  // The speaker's output as the host knows it: the sample rate of what
  // finally plays it (0 until the host tells it: every pitch sounds), and
  // whether the output changed since the program last cleared that (each
  // run of the test clears it as it starts).
  void set_speaker_output_rate(int hz) { speaker_output_rate_ = hz; }
  int speaker_output_rate() const { return speaker_output_rate_; }
  void set_speaker_output_changed(bool changed) { speaker_output_changed_ = changed; }
  bool speaker_output_changed() const { return speaker_output_changed_; }

  // --- what happened (read by the host and by tests)
  // Machine time: a loop that runs until a machine time watches the clock.
  Cycles now() const {
    clock_read_ = true;
    return now_;
  }
  const std::vector<SpeakerChange>& speaker_changes() const { return speaker_; }
  SpeakerChange speaker() const;
  const TypeAheadBuffer& type_ahead() const { return type_ahead_; }
  std::uint32_t timer_period() const { return timer_.channel0().period(); }
  Cycles next_timer_interrupt() const { return next_timer_interrupt_; }
  bool ended() const { return end_.has_value(); }
  int exit_code() const { return end_ ? end_->exit_code : 0; }

 private:
  void sync();
  void advance_to(Cycles t);
  void deliver_pending();
  void run_service(int number);
  void clock_tick_service();
  void end_of_interrupt();
  void timer_written(IntervalTimer::Change change);
  void note_speaker();

  Host& host_;
  Video video_;
  TypeAheadBuffer type_ahead_;
  std::array<Service, 256> vectors_{};
  bool interrupts_enabled_ = true;
  bool timer_requested_ = false;
  bool timer_in_service_ = false;
  bool break_requested_ = false;
  Cycles now_ = 0;
  IntervalTimer timer_;
  Cycles next_timer_interrupt_ = kClockTickCycles;
  std::uint8_t speaker_port_ = 0;
  std::vector<SpeakerChange> speaker_;
  int speaker_output_rate_ = 0;
  bool speaker_output_changed_ = false;
  std::uint32_t ticks_ = 0;
  // The time of day was read since the last idle: the next idle wakes at
  // the next tick, as a program that watches the clock needs.
  mutable bool clock_read_ = true;
  std::optional<ProgramEnd> end_;  // what terminate threw, once it has
};

}  // namespace machine
