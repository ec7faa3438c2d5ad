// The interval timer's channels and the writes to its ports.

#include "machine/interval_timer.h"

namespace machine {

// The byte B6h, for example, selects channel 2 with access mode 3 and counting mode 3.
void TimerChannel::control(std::uint8_t byte) {
  access_ = (byte >> 4) & 3;
  mode_ = (byte >> 1) & 7;
  if (mode_ > 5) mode_ -= 4;  // modes 6 and 7 are aliases of 2 and 3
  // Drops a low byte still waiting for its high byte, so the next pair starts afresh.
  low_next_ = true;
  counting_ = false;
}

bool TimerChannel::write_count_byte(std::uint8_t byte) {
  switch (access_) {
    case 1:
      reload_ = byte;
      break;
    case 2:
      reload_ = static_cast<std::uint16_t>(byte << 8);
      break;
    // The low byte waits in low_ while reload_ keeps the old count, so period() does not show half
    // a count. A9h and then 04h make 04A9h, which is 1193.
    default:
      if (low_next_) {
        low_ = byte;
        low_next_ = false;
        return false;
      }
      reload_ = static_cast<std::uint16_t>(low_ | (byte << 8));
      low_next_ = true;
      break;
  }
  counting_ = true;
  return true;
}

IntervalTimer::Change IntervalTimer::out(std::uint16_t port, std::uint8_t value) {
  if (port == kChannel0Port) {
    return channel0_.write_count_byte(value) ? Change::Channel0Count : Change::None;
  }
  if (port == kChannel2Port) {
    return channel2_.write_count_byte(value) ? Change::Channel2 : Change::None;
  }
  // Any port but the two count ports is taken as the control port, so the caller must pass only
  // timer ports.
  switch (value >> 6) {  // the channel the control byte programs
    case 0:
      channel0_.control(value);
      // The next timer interrupt keeps its time until the new count is complete.
      return Change::None;
    case 2:
      channel2_.control(value);
      return Change::Channel2;
    default:
      return Change::None;
  }
}

TimerChannel TimerChannel::running(std::uint8_t mode, std::uint16_t count) {
  TimerChannel channel;
  channel.mode_ = mode;
  channel.reload_ = count;
  channel.counting_ = true;
  return channel;
}

}  // namespace machine
