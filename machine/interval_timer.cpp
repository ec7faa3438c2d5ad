#include "machine/interval_timer.h"

namespace machine {

void TimerChannel::control(std::uint8_t byte) {
  access_ = (byte >> 4) & 3;
  mode_ = (byte >> 1) & 7;
  if (mode_ > 5) mode_ -= 4;  // modes 6 and 7 are aliases of 2 and 3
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

TimerChannel TimerChannel::running(std::uint8_t mode, std::uint16_t count) {
  TimerChannel channel;
  channel.mode_ = mode;
  channel.reload_ = count;
  channel.counting_ = true;
  return channel;
}

}  // namespace machine
