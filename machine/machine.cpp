#include "machine/machine.h"

#include <algorithm>

namespace machine {

namespace {

constexpr std::int64_t kHundredthsPerDay = 8640000;

// Restores the interrupt flag when a service returns or unwinds.
class InterruptFrame {
 public:
  explicit InterruptFrame(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
  ~InterruptFrame() { flag_ = saved_; }
  InterruptFrame(const InterruptFrame&) = delete;
  InterruptFrame& operator=(const InterruptFrame&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

}  // namespace

Machine::Machine(Host& host, std::uint8_t video_mode) : host_(host), video_(video_mode) {
  vectors_[kTimerInterrupt] = [this] { clock_tick_service(); };
  now_ = host_.now();
  next_timer_interrupt_ = now_ + kClockTickCycles;
}

void Machine::enable_interrupts() {
  interrupts_enabled_ = true;
  sync();
}

void Machine::interrupt(int number) {
  run_service(number);
}

// Halts until an interrupt: when the timer's event is due, time stops at
// that event and the program goes on from it, so that what it does next (a
// waiting tone taking over the speaker, say) carries the event's own stamp.
void Machine::idle() {
  const Cycles due = next_timer_interrupt_;
  host_.wait_until(due);
  advance_to(std::min(host_.now(), due));
}

void Machine::terminate(int exit_code) {
  ended_ = true;
  exit_code_ = exit_code;
  throw ProgramEnd{exit_code};
}

void Machine::sync() {
  if (interrupts_enabled_) advance_to(host_.now());
}

void Machine::advance_to(Cycles t) {
  while (next_timer_interrupt_ <= t) {
    now_ = std::max(now_, next_timer_interrupt_);
    next_timer_interrupt_ += channel0_.period();
    timer_requested_ = true;
    deliver_pending();
  }
  now_ = std::max(now_, t);
  deliver_pending();
}

void Machine::deliver_pending() {
  while (interrupts_enabled_) {
    if (break_requested_) {
      break_requested_ = false;
      run_service(kBreakInterrupt);
    } else if (timer_requested_ && !timer_in_service_) {
      timer_requested_ = false;
      timer_in_service_ = true;
      run_service(kTimerInterrupt);
    } else {
      return;
    }
  }
}

void Machine::run_service(int number) {
  const Service service = vectors_[number];  // the service may replace its own vector
  InterruptFrame frame(interrupts_enabled_);
  if (service) service();
}

void Machine::clock_tick_service() {
  if (++ticks_ >= kTicksPerDay) ticks_ = 0;
  out(0x20, 0x20);
}

// A request held back while the interrupt was in service comes at once.
void Machine::end_of_interrupt() {
  timer_in_service_ = false;
  deliver_pending();
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  sync();
  switch (port) {
    case 0x20:
      if (value == 0x20) end_of_interrupt();
      break;
    case 0x40:
      if (channel0_.write_count_byte(value)) next_timer_interrupt_ = now_ + channel0_.period();
      break;
    case 0x42:
      if (channel2_.write_count_byte(value)) note_speaker();
      break;
    case 0x43:
      if ((value >> 6) == 0) channel0_.control(value);
      if ((value >> 6) == 2) {
        channel2_.control(value);
        note_speaker();
      }
      break;
    case 0x61:
      port61_ = value;
      note_speaker();
      break;
    default:
      break;
  }
}

std::uint8_t Machine::in(std::uint16_t port) {
  sync();
  return port == 0x61 ? port61_ : 0xFF;
}

SpeakerChange Machine::speaker() const {
  const bool sounding = (port61_ & 0x03) == 0x03 && channel2_.counting() && channel2_.mode() == 3;
  return SpeakerChange{now_, sounding, sounding ? channel2_.period() : 0};
}

void Machine::note_speaker() {
  const SpeakerChange state = speaker();
  if (!speaker_.empty()) {
    SpeakerChange& last = speaker_.back();
    if (last.sounding == state.sounding && last.divisor == state.divisor) return;
    if (last.at == state.at) {
      last = state;
      if (speaker_.size() >= 2) {
        const SpeakerChange& before = speaker_[speaker_.size() - 2];
        if (before.sounding == last.sounding && before.divisor == last.divisor) speaker_.pop_back();
      }
      return;
    }
  } else if (!state.sounding) {
    return;
  }
  speaker_.push_back(state);
}

bool Machine::key_waiting() {
  sync();
  if (type_ahead_.empty()) idle();
  return !type_ahead_.empty();
}

std::uint16_t Machine::take_key() {
  sync();
  while (type_ahead_.empty()) idle();
  return type_ahead_.pop();
}

TimeOfDay Machine::get_time() {
  sync();
  std::int64_t cs = static_cast<std::int64_t>(ticks_) * kClockTickCycles * 100 / kCyclesPerSecond;
  cs = std::min(cs, kHundredthsPerDay - 1);
  return TimeOfDay{static_cast<int>(cs / 360000), static_cast<int>(cs / 6000 % 60),
                   static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)};
}

bool Machine::set_time(const TimeOfDay& t) {
  sync();
  if (t.hours < 0 || t.hours > 23 || t.minutes < 0 || t.minutes > 59 || t.seconds < 0 ||
      t.seconds > 59 || t.hundredths < 0 || t.hundredths > 99) {
    return false;
  }
  const std::int64_t cs = ((t.hours * 60LL + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  // The first tick at or after the time, so that reading it back gives the
  // time that was set, not the hundredth before it.
  const std::int64_t scale = kClockTickCycles * 100;
  ticks_ = static_cast<std::uint32_t>((cs * kCyclesPerSecond + scale - 1) / scale);
  return true;
}

}  // namespace machine
