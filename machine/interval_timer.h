#pragma once
// One channel of the programmable interval timer, as far as the system uses
// it: a count written through the access mode of the last control byte, and
// the counting mode.

#include <cstdint>

namespace machine {

class TimerChannel {
 public:
  // Bits 5-4 access mode (1 low, 2 high, 3 low then high), bits 3-1 mode.
  // A control byte stops the channel until its new count is complete.
  void control(std::uint8_t byte);
  // Returns true when this byte completes a count.
  bool write_count_byte(std::uint8_t byte);

  bool counting() const { return counting_; }
  std::uint8_t mode() const { return mode_; }
  // The count as the timer uses it: 0 means 65536.
  std::uint32_t period() const { return reload_ == 0 ? 65536u : reload_; }

  // Channel 0 of the PC starts in mode 3 with the count 0; channel 2 is
  // idle until it is programmed.
  static TimerChannel running(std::uint8_t mode, std::uint16_t count);

 private:
  std::uint8_t access_ = 3;
  std::uint8_t mode_ = 0;
  bool low_next_ = true;
  std::uint8_t low_ = 0;
  std::uint16_t reload_ = 0;
  bool counting_ = false;
};

}  // namespace machine
