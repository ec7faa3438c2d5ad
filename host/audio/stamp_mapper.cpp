#include "host/audio/stamp_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/tone/tone_renderer.h"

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
// placed by that distance. The line settles by a few milliseconds after
// the stream starts and under load; a tone keeps its length through that,
// while a jump (lost frames) ends the chain.
constexpr double kChainSeconds = kJumpSeconds;

}  // namespace

StampMapper::StampMapper(int sample_rate, double epoch, double latency)
    : sample_rate_(sample_rate),
      epoch_(epoch),
      latency_(latency),
      shortest_gap_(std::llround(kShortestGap * sample_rate)) {}

void StampMapper::restart() {
  readings_ = 0;
  since_restart_ = 0;
  holding_ = true;
  catching_up_ = false;
  placed_ = false;
}

void StampMapper::observe(std::int64_t frame, double plays_at_time) {
  if (++since_restart_ > 1) holding_ = false;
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

std::int64_t StampMapper::frame_playing_at(double steady_time) const {
  return std::llround(frame_at(steady_time));
}

double StampMapper::frame_at(double steady_time) const {
  return static_cast<double>(ref_frame_) + (steady_time - ref_time_) * sample_rate_;
}

// A chain of changes keeps the offset from the line at which its first
// change sounded: none, unless that change sounded late. The changes that
// waited for the stream's start form one chain, silences included, so
// each keeps its length and its distance from the one before however long
// the server took to start playing (a sink with a long buffer takes up to
// two seconds). After them, a start from silence goes back to the line
// through the gaps, but never nearer to the change before than the
// shortest gap (or its distance in cycles, if that is less), so no change
// is lost.
std::int64_t StampMapper::place(machine::Cycles at, bool sounding, std::int64_t not_before) {
  const double due = epoch_ + static_cast<double>(at) / kTimerHz + latency_;
  const std::int64_t on_line = std::llround(frame_at(due));
  std::int64_t frame = on_line;
  bool followed = false;
  if (placed_) {
    const std::int64_t distance = sample_at_cycle(at - last_at_, sample_rate_);
    const std::int64_t chained = last_frame_ + distance;
    if (last_sounding_ || at == last_at_ || holding_) {
      const std::int64_t off = chained - on_line - chain_offset_;
      followed = holding_ || std::llabs(off) <= std::llround(kChainSeconds * sample_rate_);
      if (followed) frame = chained;
    }
    const std::int64_t earliest = last_frame_ + std::min(distance, shortest_gap_);
    if (catching_up_ && !followed && frame < earliest) {
      ++held_late_;
      frame = earliest;
    }
  }
  if (frame < not_before) {
    count_late(not_before - frame);
    frame = not_before;
    followed = false;
  } else if (holding_ && frame > on_line) {
    count_late(frame - on_line);
  }
  if (!followed) chain_offset_ = frame - on_line;
  catching_up_ = holding_ ? chain_offset_ > 0 : catching_up_ && frame != on_line;
  placed_ = true;
  last_sounding_ = sounding;
  last_at_ = at;
  last_frame_ = frame;
  return frame;
}

void StampMapper::count_late(std::int64_t frames) {
  if (!holding_) {
    ++late_;
    return;
  }
  ++held_late_;
  held_delay_ = std::max(held_delay_, static_cast<double>(frames) / sample_rate_);
}

}  // namespace host::audio
