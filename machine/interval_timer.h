#pragma once
// The programmable interval timer, as far as the system uses it: channel 0
// paces the system timer interrupt, channel 2 makes the speaker's tone. Each
// channel takes a count through the access mode of its last control byte.

#include <cstdint>

namespace machine {

// The timer's ports: the count bytes of channel 0 (the system timer) and of
// channel 2 (the speaker's tone), and the control byte of any channel.
inline constexpr std::uint16_t kChannel0Port = 0x40;
inline constexpr std::uint16_t kChannel2Port = 0x42;
inline constexpr std::uint16_t kTimerControlPort = 0x43;

// Counting mode 3, the square wave: the one mode in which channel 2 sounds a
// tone on the speaker.
inline constexpr std::uint8_t kSquareWave = 3;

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

// The two channels behind the timer's ports.
class IntervalTimer {
 public:
  // What a port write changed, for the machine to act on.
  enum class Change { None, Channel0Count, Channel2 };

  // Channel0Count when channel 0's new count is complete; Channel2 when
  // channel 2's count is complete or its control byte stopped it.
  Change out(std::uint16_t port, std::uint8_t value);

  const TimerChannel& channel0() const { return channel0_; }
  const TimerChannel& channel2() const { return channel2_; }

 private:
  TimerChannel channel0_ = TimerChannel::running(kSquareWave, 0);
  TimerChannel channel2_;
};

}  // namespace machine
