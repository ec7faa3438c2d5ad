#pragma once
// Where on the sound device's sample clock a machine time sounds: at its
// time on the steady clock plus a fixed latency.
//
// Each callback tells when its first frame will reach the converter; the
// mapper smooths these readings into a line that follows the device's own
// clock, so a change is placed by the device's real rate and the mapping
// never drifts, however long the run. A change to a sounding tone (its end,
// a new pitch) is placed by its distance in cycles from the change before,
// as long as that stays within a millisecond of the line, so a tone's length
// is its length in cycles rounded to the sample; a start from silence is
// placed on the line.

#include <cstdint>

#include "machine/cycles.h"

namespace host::audio {

class StampMapper {
 public:
  // `epoch` is machine time 0 and `latency` the fixed delay, both in
  // seconds of the steady clock.
  StampMapper(int sample_rate, double epoch, double latency);

  // A callback's first frame and the steady time at which it will play.
  void observe(std::int64_t frame, double plays_at);
  // The frame at which a change stamped `at` sounds, not before
  // `not_before` (the first frame not yet rendered). Changes come in order;
  // `sounding` is what the speaker does from the change on.
  std::int64_t place(machine::Cycles at, bool sounding, std::int64_t not_before);

  // The steady time at which `frame` plays, by the smoothed line.
  double plays_at(std::int64_t frame) const;
  long late_changes() const { return late_; }

 private:
  double frame_at(double steady_time) const;

  int sample_rate_;
  double epoch_;
  double latency_;
  int readings_ = 0;  // since the line last started
  std::int64_t ref_frame_ = 0;
  double ref_time_ = 0;
  bool placed_ = false;
  bool last_sounding_ = false;
  machine::Cycles last_at_ = 0;
  std::int64_t last_frame_ = 0;
  long late_ = 0;
};

}  // namespace host::audio
