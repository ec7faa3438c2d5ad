#include "host/audio/feeder.h"

#include <algorithm>
#include <cmath>

#include "host/audio/steady.h"

namespace host::audio {

// What the two threads share never takes a lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long>::is_always_lock_free);

namespace {

// States kept: one per fill, so more than the fills that the stream's queue
// holds (its 50 ms in requests of 10 ms or more) with room to spare.
constexpr std::size_t kStates = 16;
// Changes remembered since the oldest state: far more than 32 fills see.
constexpr std::size_t kPushedChanges = 256;
// Frames rendered at a time when the end renders again.
constexpr std::size_t kScratchFrames = 1024;
// Changes that take_now places at once at most; the rest wait for its next
// call. The renderer's own queue holds 64.
constexpr std::size_t kTakenAtOnce = 32;

}  // namespace

Feeder::Feeder(int rate, int channels, double epoch, double latency, double peak, unsigned mask)
    : rate_(rate),
      channels_(channels),
      mask_(mask),
      renderer_(rate, peak),
      mapper_(rate, epoch, latency),
      states_(kStates, State{-1, 0, renderer_}),
      pushed_changes_(kPushedChanges),
      scratch_(kScratchFrames * static_cast<std::size_t>(channels)) {
  taking_.reserve(kTakenAtOnce);
}

// Changes made while the stream cannot yet tell when its frames play wait
// in the queue for the first fill that can.
void Feeder::fill(float* out, std::size_t frames, double plays_at) {
  const double entered = steady_now();
  if (restart_.exchange(false, std::memory_order_acquire)) {
    mapper_.restart();
    stream_start_ = frames_;
  }
  if (!std::isnan(plays_at)) {
    mapper_.observe(frames_, plays_at);
    take_changes();
  }
  keep_state();
  render(out, frames);
  frames_ += static_cast<std::int64_t>(frames);
  publish();
  note_timing(entered, plays_at);
}

void Feeder::take_changes() {
  QueuedChange c;
  while (!renderer_.full() && queue_.pop(c)) {
    ++popped_;
    if (c.end) {
      renderer_.end_now();
      continue;
    }
    const std::int64_t at = mapper_.place(c.change.at, c.change.sounding, renderer_.position());
    push(ToneChange{at, c.change.sounding, c.change.divisor});
  }
}

void Feeder::push(const ToneChange& change) {
  if (!renderer_.push(change)) return;  // a full queue: the renderer keeps what it has
  pushed_changes_[static_cast<std::size_t>(pushed_) % kPushedChanges] = change;
  ++pushed_;
}

void Feeder::keep_state() {
  newest_state_ = (newest_state_ + 1) % kStates;
  State& s = states_[newest_state_];
  s.frame = frames_;
  s.pushed = pushed_;
  s.renderer = renderer_;  // tables of the same size: no allocation
}

// The renderer as it stood at `frame`: from the newest state at or before
// it, with the changes pushed since, rendered on to it. The states past it
// no longer hold. `frame` lies within the kept states.
void Feeder::go_back_to(std::int64_t frame) {
  std::size_t i = newest_state_;
  while (states_[i].frame > frame) {
    states_[i].frame = -1;
    i = (i + kStates - 1) % kStates;
  }
  const State& s = states_[i];
  renderer_ = s.renderer;
  for (long p = s.pushed; p < pushed_; ++p) {
    renderer_.push(pushed_changes_[static_cast<std::size_t>(p) % kPushedChanges]);
  }
  frames_ = s.frame;
  newest_state_ = i;
  while (frames_ < frame) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(frame - frames_, static_cast<std::int64_t>(kScratchFrames)));
    renderer_.render(scratch_.data(), n);
    frames_ += static_cast<std::int64_t>(n);
  }
}

// The frame that plays at `at`, no earlier than the oldest kept state of
// this stream reaches, nor later than the write end.
std::int64_t Feeder::earliest_frame(double at) const {
  std::int64_t oldest = frames_;
  for (const State& s : states_) {
    if (s.frame >= stream_start_) oldest = std::min(oldest, s.frame);
  }
  return std::clamp(mapper_.frame_playing_at(at), oldest, frames_);
}

// Renders again from where the renderer stands to `end`, the frames the
// stream held, over what it held.
void Feeder::write_again(std::int64_t end, StreamWriter& writer) {
  while (frames_ < end) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(end - frames_, static_cast<std::int64_t>(kScratchFrames)));
    render(scratch_.data(), n);
    writer.write_at(frames_ - stream_start_, scratch_.data(), n);
    frames_ += static_cast<std::int64_t>(n);
  }
}

// From the frame that plays at `at` the tone ramps out, and what the
// stream holds beyond is written again: the ramp, then silence.
void Feeder::end_from(double at, StreamWriter& writer) {
  ramp_out_from(at, writer, true);
}

void Feeder::hand_over_from(double at, StreamWriter& writer) {
  ramp_out_from(at, writer, false);
}

void Feeder::ramp_out_from(double at, StreamWriter& writer, bool quick) {
  QueuedChange c;
  while (queue_.pop(c)) ++popped_;
  const std::int64_t end = frames_;
  // A hand-over may fall past what the stream holds (a server that keeps
  // a short queue): the ramp is then placed at its frame, as the stream
  // that takes over ramps in at the same time, rather than at the write end.
  if (!quick && mapper_.has_line() && mapper_.frame_playing_at(at) > end) {
    renderer_.hand_over_at(mapper_.frame_playing_at(at));
    publish();
    return;
  }
  if (mapper_.has_line()) go_back_to(earliest_frame(at));
  if (quick) {
    renderer_.end_now();
  } else {
    renderer_.hand_over();
  }
  write_again(end, writer);
  publish();
}

// The changes are placed as a fill places them, but from the frame that
// plays at `at` on rather than from the write end: the renderer goes back
// to the first of them, takes them, and what the stream holds from there
// is written again. Until the stream plays, they wait for the first fill.
void Feeder::take_now(double at, StreamWriter& writer) {
  if (!mapper_.has_line()) return;
  const std::int64_t end = frames_;
  const std::int64_t earliest = earliest_frame(at);
  // Changes come in order: none before the last one taken.
  std::int64_t last =
      pushed_ > 0 ? pushed_changes_[static_cast<std::size_t>(pushed_ - 1) % kPushedChanges].at
                  : earliest;
  taking_.clear();
  QueuedChange c;
  while (taking_.size() < kTakenAtOnce && queue_.pop(c)) {
    ++popped_;
    if (c.end) continue;  // the end comes through end_from
    const std::int64_t at_frame =
        std::max(mapper_.place(c.change.at, c.change.sounding, earliest), last);
    taking_.push_back(ToneChange{at_frame, c.change.sounding, c.change.divisor});
    last = at_frame;
  }
  if (taking_.empty()) return;
  if (taking_.front().at < end) go_back_to(taking_.front().at);
  for (const ToneChange& change : taking_) push(change);
  write_again(end, writer);
  publish();
}

// The tone on the channels of the mask, silence on the others.
void Feeder::render(float* out, std::size_t frames) {
  float mono[256];
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(std::size(mono), frames - done);
    renderer_.render(mono, n);
    for (std::size_t i = 0; i < n; ++i) {
      for (int c = 0; c < channels_; ++c) *out++ = (mask_ >> c & 1u) != 0 ? mono[i] : 0.0f;
    }
    done += n;
  }
}

void Feeder::publish() {
  late_.store(mapper_.late_changes(), std::memory_order_relaxed);
  held_late_.store(mapper_.held_late(), std::memory_order_relaxed);
  held_delay_us_.store(std::lround(mapper_.held_delay() * 1e6), std::memory_order_relaxed);
  quiet_.store(renderer_.quiet() && queue_.empty(), std::memory_order_release);
  taken_.store(popped_, std::memory_order_release);
}

// Only this thread writes these figures, so a load and a store do. How far
// ahead a fill renders is taken past the first second of frames.
void Feeder::note_timing(double entered, double plays_at) {
  if (!std::isnan(plays_at)) {
    stream_latency_us_.store(std::lround((plays_at - entered) * 1e6), std::memory_order_relaxed);
    if (frames_ > rate_) {
      const auto us = std::lround((mapper_.plays_at(frames_) - entered) * 1e6);
      if (us > ahead_us_.load(std::memory_order_relaxed)) {
        ahead_us_.store(us, std::memory_order_relaxed);
      }
    }
  }
  const auto ns = std::lround((steady_now() - entered) * 1e9);
  busy_ns_.store(busy_ns_.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
}

void Feeder::send(const QueuedChange& change) {
  ++sent_;
  if (!flush_backlog() || !queue_.push(change)) backlog_.push_back(change);
}

bool Feeder::flush_backlog() {
  std::size_t taken = 0;
  while (taken < backlog_.size() && queue_.push(backlog_[taken])) ++taken;
  backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(taken));
  return backlog_.empty();
}

}  // namespace host::audio
