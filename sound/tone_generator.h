#pragma once
// The tone generator: SOUND, the bell and the line editor's refusal sound;
// one square-wave tone at a time on the speaker, timed by the system timer
// running 32 times faster while a tone sounds. A request waits for the
// sounding tone to run out, so a test tone plays its whole length.

#include <cstdint>

#include "core/break_flag.h"
#include "machine/machine.h"

namespace sound {

// The divisor of a pitch is this rounded figure of the timer's rate over the
// frequency, as the system computes it; the machine itself runs at the exact
// 1193182 cycles per second (machine/cycles.h), so a tone's pitch is two
// millionths off, as it always was.
inline constexpr std::uint32_t kDivisorNumerator = 1193180;
inline constexpr std::uint16_t kFastTimerCount = 2048;
inline constexpr int kFastTicksPerClockTick = 32;

// The divisor the timer counts for a request of `frequency` hertz (37 up).
inline std::uint16_t divisor_for(std::uint16_t frequency) {
  return static_cast<std::uint16_t>(kDivisorNumerator / frequency);
}
// The pitch the speaker sounds for a divisor: the timer's rate over it.
inline double pitch_of(std::uint32_t divisor) {
  return static_cast<double>(machine::kCyclesPerSecond) / divisor;
}
// Whether an output playing at `rate` samples a second can sound the
// divisor's pitch: only below half its rate, so that nothing folds back.
// A rate of 0 is one not known, which sounds every pitch.
inline bool can_sound(std::uint32_t divisor, int rate) {
  return rate <= 0 || pitch_of(divisor) < rate / 2.0;
}

class ToneGenerator {
 public:
  ToneGenerator(machine::Machine& machine, core::BreakFlag& break_pending);

  // Keeps the system timer service found at start-up, before any tone.
  void keep_clock_service();
  const machine::Service& kept_clock_service() const { return kept_clock_service_; }

  // Frequency in hertz, duration in clock ticks. Returns once the tone has
  // started, after waiting for a sounding tone to run out.
  void sound(std::int16_t frequency, float duration);
  // The console bell: 800 Hz for 4 clock ticks.
  void beep();
  // The sound of a key the line editor refuses: 1000 Hz, then 500 Hz, one
  // clock tick each.
  void refuse();
  // Stops any tone at once and gives the timer back its normal rate.
  void silence();
  // Waits, reading no keys, until a sounding tone has run out and the
  // speaker is off.
  void wait_for_silence();
  // The system timer service while a tone sounds.
  void fast_tick();
  // Whether the speaker's output can sound a request of `frequency` hertz.
  bool can_sound(std::int16_t frequency) const;
  std::uint16_t remaining() const { return remaining_; }
  bool waiting() const { return waiting_; }
  int phase() const { return phase_; }

 private:
  // A checked request's own steps: waits for a sounding tone to run out, then
  // sounds `divisor` for `length` fast ticks.
  void start_tone(std::uint16_t divisor, std::uint16_t length);
  void speaker_off_and_normal_rate();

  machine::Machine& machine_;
  core::BreakFlag& break_pending_;
  machine::Service kept_clock_service_;
  std::uint16_t remaining_ = 0;
  bool waiting_ = false;
  int phase_ = 0;
};

}  // namespace sound
