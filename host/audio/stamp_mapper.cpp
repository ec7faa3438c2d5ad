#include "host/audio/stamp_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/audio/tone_renderer.h"

namespace host::audio {

namespace {

// Each reading moves the line by this share of its distance from it (by
// 1/n for the first n readings, their mean): the readings jitter by a
// millisecond or so, the device's clock drifts by far less than that over a
// few hundred callbacks.
constexpr int kSmoothing = 64;
// A reading this far from the line means the stream lost or gained frames
// (an underrun): the line starts again from that reading.
constexpr double kJumpSeconds = 0.010;
// A change this close to where its distance from the last change puts it is
// placed by that distance.
constexpr double kChainSeconds = 0.001;

}  // namespace

StampMapper::StampMapper(int sample_rate, double epoch, double latency)
    : sample_rate_(sample_rate), epoch_(epoch), latency_(latency) {}

void StampMapper::observe(std::int64_t frame, double plays_at_time) {
  const double predicted = plays_at(frame);
  const double error = plays_at_time - predicted;
  if (readings_ == 0 || std::fabs(error) > kJumpSeconds) readings_ = 0;
  readings_ = std::min(readings_ + 1, kSmoothing);
  ref_frame_ = frame;
  ref_time_ = predicted + error / readings_;
}

double StampMapper::plays_at(std::int64_t frame) const {
  return ref_time_ + static_cast<double>(frame - ref_frame_) / sample_rate_;
}

double StampMapper::frame_at(double steady_time) const {
  return static_cast<double>(ref_frame_) + (steady_time - ref_time_) * sample_rate_;
}

std::int64_t StampMapper::place(machine::Cycles at, bool sounding, std::int64_t not_before) {
  const double due = epoch_ + static_cast<double>(at) / kTimerHz + latency_;
  std::int64_t frame = std::llround(frame_at(due));
  if (placed_ && (last_sounding_ || at == last_at_)) {
    const std::int64_t chained = last_frame_ + sample_at_cycle(at - last_at_, sample_rate_);
    if (std::llabs(chained - frame) <= std::llround(kChainSeconds * sample_rate_)) frame = chained;
  }
  if (frame < not_before) {
    ++late_;
    frame = not_before;
  }
  placed_ = true;
  last_sounding_ = sounding;
  last_at_ = at;
  last_frame_ = frame;
  return frame;
}

}  // namespace host::audio
