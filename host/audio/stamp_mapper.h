#pragma once
// Where on the sound device's sample clock a machine time sounds: at its
// time on the steady clock plus a fixed latency.
//
// Each callback tells when its first frame will reach the converter; the
// mapper smooths these readings into a line that follows the device's own
// clock, so a change is placed by the device's real rate and the mapping
// never drifts, however long the run. A change to a sounding tone (its end,
// a new pitch) is placed by its distance in cycles from the change before,
// as long as that stays within 10 ms of where the line puts it (less
// what the chain's first change sounded late by), so a tone's length is its
// length in cycles rounded to the sample; a start from silence is placed on
// the line.
//
// When the stream stops while all is quiet and starts again later, the
// mapping starts afresh from the first reading after the start; changes
// that waited for that reading keep their distances from each other, and
// are counted apart from late changes, with the most that one of them
// sounded after its time, as are the starts that come back to the line
// after them.

#include <cstdint>

#include "machine/cycles.h"

namespace host::audio {

class StampMapper {
 public:
  // A start coming back to the line after changes that waited keeps at
  // least this from the change before: the end's 20 ms ramp, then 40 ms
  // of silence, so two tones stay two.
  static constexpr double kShortestGap = 0.060;

  // `epoch` is machine time 0 and `latency` the fixed delay, both in
  // seconds of the steady clock.
  StampMapper(int sample_rate, double epoch, double latency);

  // A callback's first frame and the steady time at which it will play.
  void observe(std::int64_t frame, double plays_at);
  // The frame at which a change stamped `at` sounds, not before
  // `not_before` (the first frame not yet rendered). Changes come in order;
  // `sounding` is what the speaker does from the change on.
  std::int64_t place(machine::Cycles at, bool sounding, std::int64_t not_before);

  // The stream starts (again): the next reading begins a new line, and the
  // changes placed until the reading after it waited for the start.
  void restart();

  // The steady time at which `frame` plays, by the smoothed line, and the
  // frame that plays at a steady time; only once a reading has come.
  double plays_at(std::int64_t frame) const;
  std::int64_t frame_playing_at(double steady_time) const;
  bool has_line() const { return readings_ > 0; }
  // Changes that came too late to sound on time on a running stream.
  long late_changes() const { return late_; }
  // Of the changes that waited for a start, those that sounded late, and
  // the most that one was late by, in seconds.
  long held_late() const { return held_late_; }
  double held_delay() const { return held_delay_; }

 private:
  double frame_at(double steady_time) const;
  void count_late(std::int64_t frames);

  int sample_rate_;
  double epoch_;
  double latency_;
  std::int64_t shortest_gap_;
  int readings_ = 0;          // since the line last started
  int since_restart_ = 0;     // readings since the stream last started
  bool holding_ = false;      // placing the changes that waited for the start
  bool catching_up_ = false;  // those sounded late, and no change since sounds on the line
  std::int64_t ref_frame_ = 0;
  double ref_time_ = 0;
  bool placed_ = false;
  bool last_sounding_ = false;
  machine::Cycles last_at_ = 0;
  std::int64_t last_frame_ = 0;
  std::int64_t chain_offset_ = 0;  // frames after the line that the chain sounds
  long late_ = 0;
  long held_late_ = 0;
  double held_delay_ = 0;
};

}  // namespace host::audio
