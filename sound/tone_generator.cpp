// SOUND, the bell and the refusal sound on the timer and the speaker port.

#include "sound/tone_generator.h"

#include <cmath>

#include "core/errors.h"
#include "machine/interrupt_guard.h"

namespace sound {

namespace {

constexpr std::uint16_t kLowestFrequency = 37;
constexpr std::uint16_t kBellDivisor = 1491;
constexpr std::uint16_t kBellLength = 128;
// The control byte for channel 2: low byte then high, square wave, binary.
constexpr std::uint8_t kChannel2SquareWave = 0xB6;

}  // namespace

ToneGenerator::ToneGenerator(machine::Machine& machine, core::BreakFlag& break_pending)
    : machine_(machine), break_pending_(break_pending) {}

void ToneGenerator::keep_clock_service() {
  kept_clock_service_ = machine_.vector(machine::kTimerInterrupt);
}

void ToneGenerator::sound(std::int16_t frequency, float duration) {
  const auto unsigned_frequency = static_cast<std::uint16_t>(frequency);
  if (unsigned_frequency < kLowestFrequency) core::raise(core::ErrorCode::IllegalFunctionCall);
  // A negative duration is taken by its size, as the range test is.
  const double size = std::fabs(static_cast<double>(duration));
  if (!(size < 65536.0)) core::raise(core::ErrorCode::IllegalFunctionCall);
  const double fast_ticks = std::floor(size * kFastTicksPerClockTick + 0.5);
  const auto length = static_cast<std::uint16_t>(fast_ticks > 65535.0 ? 65535.0 : fast_ticks);
  if (length == 0) {
    silence();
    return;
  }
  start_tone(divisor_for(unsigned_frequency), length);
}

bool ToneGenerator::can_sound(std::int16_t frequency) const {
  const auto unsigned_frequency = static_cast<std::uint16_t>(frequency);
  if (unsigned_frequency < kLowestFrequency) return false;
  return sound::can_sound(divisor_for(unsigned_frequency), machine_.speaker_output_rate());
}

void ToneGenerator::beep() {
  start_tone(kBellDivisor, kBellLength);
}

void ToneGenerator::refuse() {
  start_tone(kDivisorNumerator / 1000, kFastTicksPerClockTick);
  start_tone(kDivisorNumerator / 500, kFastTicksPerClockTick);
}

void ToneGenerator::start_tone(std::uint16_t divisor, std::uint16_t length) {
  while (remaining_ != 0) {
    waiting_ = true;
    machine_.idle();
  }
  if (break_pending_.take()) throw core::BreakHonoured{};
  machine::InterruptGuard guard(machine_);
  machine_.set_vector(machine::kTimerInterrupt, [this] { fast_tick(); });
  machine_.out(machine::kChannel0Port, kFastTimerCount & 0xFF);
  machine_.out(machine::kChannel0Port, kFastTimerCount >> 8);
  if (!waiting_) {
    machine_.out(machine::kTimerControlPort, kChannel2SquareWave);
    const std::uint8_t port = machine_.in(machine::kSpeakerPort);
    machine_.out(machine::kSpeakerPort, static_cast<std::uint8_t>(port | machine::kSpeakerOn));
  }
  machine_.out(machine::kChannel2Port, static_cast<std::uint8_t>(divisor & 0xFF));
  machine_.out(machine::kChannel2Port, static_cast<std::uint8_t>(divisor >> 8));
  remaining_ = length;
  waiting_ = false;
}

// The timer runs 32 times faster while a tone sounds; the phase counts the
// fast ticks down so that every 32nd one still runs the kept clock service,
// which keeps the time of day and ends the interrupt itself.
void ToneGenerator::fast_tick() {
  if (remaining_ != 0 && --remaining_ == 0 && !waiting_) speaker_off_and_normal_rate();
  phase_ = (phase_ + kFastTicksPerClockTick - 1) % kFastTicksPerClockTick;
  if (phase_ == 0) {
    if (kept_clock_service_) kept_clock_service_();
  } else {
    machine_.out(machine::kInterruptControllerPort, machine::kEndOfInterrupt);
  }
}

void ToneGenerator::wait_for_silence() {
  while (remaining_ != 0) machine_.idle();
}

void ToneGenerator::silence() {
  waiting_ = false;
  speaker_off_and_normal_rate();
}

void ToneGenerator::speaker_off_and_normal_rate() {
  machine::InterruptGuard guard(machine_);
  const std::uint8_t port = machine_.in(machine::kSpeakerPort);
  machine_.out(machine::kSpeakerPort, static_cast<std::uint8_t>(port & ~machine::kSpeakerOn));
  machine_.set_vector(machine::kTimerInterrupt, kept_clock_service_);
  machine_.out(machine::kChannel0Port, 0x00);  // count 0: the normal rate, 65536
  machine_.out(machine::kChannel0Port, 0x00);
  remaining_ = 0;
}

}  // namespace sound
