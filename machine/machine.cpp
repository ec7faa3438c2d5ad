#include "machine/machine.h"

#include <algorithm>

namespace machine {

namespace {

constexpr std::int64_t kHundredthsPerDay = 8640000;

// Clears the interrupt flag while a service runs and restores it when the
// service returns or unwinds. Unlike InterruptGuard it restores the flag
// without delivering what is pending: the delivery loop that ran the service
// goes on with that itself, and a service unwinding (program end) must not
// start another one.
class ServiceFrame {
 public:
  explicit ServiceFrame(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
  ~ServiceFrame() { flag_ = saved_; }
  ServiceFrame(const ServiceFrame&) = delete;
  ServiceFrame& operator=(const ServiceFrame&) = delete;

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
//
// A program waiting at a screen only polls for a key, so a host would wake
// 18.2 times a second for clock ticks that change nothing it looks at.
// While the timer runs at its normal rate (no tone holds it) and nothing has
// read the time of day since the last idle, the wait runs on through up to
// kTicksSleptThrough ticks, or until a key comes; the ticks that fell due
// meanwhile are then delivered in one step, each at its own cycle time and
// in order, before the program runs again. What that changes for the
// program: nothing it can see. The tick count, and the clock text made
// from it, are the same whenever it is read; only the moments at which the
// tick service ran while nobody looked are later, and the first read after
// an idle makes the next idle wake at the next tick again.
void Machine::idle() {
  Cycles due = next_timer_interrupt_;
  if (!clock_read_ && timer_.channel0().period() == kClockTickCycles) {
    due += (kTicksSleptThrough - 1) * kClockTickCycles;
  }
  clock_read_ = false;
  host_.wait_until(due);
  advance_to(std::min(host_.now(), due));
}

void Machine::terminate(int exit_code) {
  end_ = ProgramEnd{exit_code};
  throw *end_;
}

void Machine::sync() {
  if (interrupts_enabled_) advance_to(host_.now());
}

void Machine::advance_to(Cycles t) {
  while (next_timer_interrupt_ <= t) {
    now_ = std::max(now_, next_timer_interrupt_);
    next_timer_interrupt_ += timer_.channel0().period();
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
  ServiceFrame frame(interrupts_enabled_);
  if (service) service();
}

void Machine::clock_tick_service() {
  if (++ticks_ >= kTicksPerDay) ticks_ = 0;
  out(kInterruptControllerPort, kEndOfInterrupt);
}

// A request held back while the interrupt was in service comes at once.
void Machine::end_of_interrupt() {
  timer_in_service_ = false;
  deliver_pending();
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  sync();
  switch (port) {
    case kInterruptControllerPort:
      if (value == kEndOfInterrupt) end_of_interrupt();
      break;
    case kChannel0Port:
    case kChannel2Port:
    case kTimerControlPort:
      timer_written(timer_.out(port, value));
      break;
    case kSpeakerPort:
      speaker_port_ = value;
      note_speaker();
      break;
    default:
      break;
  }
}

void Machine::timer_written(IntervalTimer::Change change) {
  if (change == IntervalTimer::Change::Channel0Count) {
    next_timer_interrupt_ = now_ + timer_.channel0().period();
  } else if (change == IntervalTimer::Change::Channel2) {
    note_speaker();
  }
}

std::uint8_t Machine::in(std::uint16_t port) {
  sync();
  return port == kSpeakerPort ? speaker_port_ : 0xFF;
}

SpeakerChange Machine::speaker() const {
  const TimerChannel& tone = timer_.channel2();
  const bool sounding =
      (speaker_port_ & kSpeakerOn) == kSpeakerOn && tone.counting() && tone.mode() == kSquareWave;
  return SpeakerChange{now_, sounding, sounding ? tone.period() : 0};
}

// Records the speaker's state when it changes. Changes with one stamp (the
// port writes of one guarded section, which all carry the same cycle) merge
// into the last of them, and a merge that returns to the state before it
// drops the entry, so that the timeline holds only what a listener hears.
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
  clock_read_ = true;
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
