#include "host/audio/feeder.h"

#include <algorithm>
#include <cmath>

#include "host/audio/steady.h"

namespace host::audio {

// What the two threads share never takes a lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free);

namespace {

// States kept: one at the start of each fill, but no nearer than a fiftieth
// of a second to the one before, so that they reach back over the whole
// queue however small the server's requests come (16 reach back 320 ms or
// more: the stream's 250 ms and the lead of a write over it). Those before
// what plays are dropped as time goes on.
constexpr std::size_t kStates = 16;
constexpr int kStatesPerSecond = 50;
// Changes remembered since the oldest state: more than the renderer's queue
// lets it take in that time (see room()).
constexpr std::size_t kPushedChanges = 256;
static_assert(kPushedChanges > ToneRenderer::kQueueCapacity);
// Frames rendered at a time when the end renders again.
constexpr std::size_t kScratchFrames = 1024;
// Changes that take_now places at once at most; the rest wait for its next
// call. The renderer's own queue holds 64.
constexpr std::size_t kTakenAtOnce = 32;

}  // namespace

Feeder::Feeder(int rate, int channels, double epoch, double latency, double peak, unsigned mask,
               bool writes_over)
    : rate_(rate),
      channels_(channels),
      mask_(mask),
      writes_over_(writes_over),
      renderer_(rate, peak),
      mapper_(rate, epoch, latency),
      states_(kStates, State{-1, 0, renderer_}),
      pushed_changes_(kPushedChanges),
      scratch_(kScratchFrames * static_cast<std::size_t>(channels)) {
  taking_.reserve(kTakenAtOnce);
}

// Changes made while the stream cannot yet tell when its frames play wait
// in the queue for the first fill that can. A stream that writes over its
// queue takes them through take_now only: a fill places a change at its own
// first frame at the earliest, a whole queue from now, which would sound
// late; take_now places it from a moment ahead of what plays.
void Feeder::fill(float* out, std::size_t frames, double plays_at) {
  const double entered = steady_now();
  start_if_restarted();
  if (!std::isnan(plays_at)) {
    mapper_.observe(frames_, plays_at);
    if (!writes_over_) take_changes();
  }
  const State& newest = states_[newest_state_];
  if (newest.frame < stream_start_ || frames_ - newest.frame >= rate_ / kStatesPerSecond) {
    keep_state();
  }
  render(out, frames);
  frames_ += static_cast<std::int64_t>(frames);
  publish();
  note_timing(entered, plays_at);
}

// A new stream's first frame is the next one rendered; a write over its
// queue before its first fill finds nothing of the last stream's. A stream
// that plays on after a pause keeps its frames, but its line from machine
// time to frames begins again: it stood still meanwhile.
void Feeder::start_if_restarted() {
  const int restart = restart_.exchange(kNone, std::memory_order_acquire);
  if (restart == kNone) return;
  mapper_.restart();
  if (restart == kNewStream) stream_start_ = frames_;
}

void Feeder::take_changes() {
  QueuedChange c;
  while (room() > 0 && queue_.pop(c)) {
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

// What the renderer can still take, so that going back to the oldest kept
// state and pushing again every change since finds room for all of them: a
// change that finds none would be lost.
std::size_t Feeder::room() const {
  std::size_t held = renderer_.queued();
  for (const State& s : states_) {
    if (s.frame >= stream_start_) {
      held = std::max(held, s.renderer.queued() + static_cast<std::size_t>(pushed_ - s.pushed));
    }
  }
  return ToneRenderer::kQueueCapacity - std::min(held, ToneRenderer::kQueueCapacity);
}

// The states before the newest one at or before `frame` serve no more: no
// write over the queue reaches back past what plays.
void Feeder::drop_states_before(std::int64_t frame) {
  std::int64_t keep = -1;
  for (const State& s : states_) {
    if (s.frame >= stream_start_ && s.frame <= frame) keep = std::max(keep, s.frame);
  }
  for (State& s : states_) {
    if (s.frame < keep) s.frame = -1;
  }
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
  sounded_until_ = std::min(sounded_until_, frames_);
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
void Feeder::end_from(double at, double plays_at, StreamWriter& writer) {
  ramp_out_from(at, plays_at, writer, true);
}

void Feeder::hand_over_from(double at, double plays_at, StreamWriter& writer) {
  ramp_out_from(at, plays_at, writer, false);
}

// Where the stream tells when its write end plays, the line from frames
// to time takes it in first: a stream that stood still since its last
// request moved the line by as long.
void Feeder::observe_now(double plays_at) {
  start_if_restarted();
  if (!std::isnan(plays_at)) mapper_.observe(frames_, plays_at);
}

// The renderer's state from the ramp on is kept: a later write over the
// queue goes back to it, not to one from before, where the tone still sounded.
void Feeder::ramp_out_from(double at, double plays_at, StreamWriter& writer, bool quick) {
  observe_now(plays_at);
  QueuedChange c;
  while (queue_.pop(c)) ++popped_;
  const std::int64_t end = frames_;
  // A hand-over may fall past what the stream holds (a server that keeps
  // a short queue): the ramp is then placed at its frame, as the stream
  // that takes over ramps in at the same time, rather than at the write end.
  if (!quick && has_line() && mapper_.frame_playing_at(at) > end) {
    renderer_.hand_over_at(mapper_.frame_playing_at(at));
    publish();
    return;
  }
  if (has_line()) go_back_to(earliest_frame(at));
  if (quick) {
    renderer_.end_now();
  } else {
    renderer_.hand_over();
  }
  keep_state();
  write_again(end, writer);
  publish();
}

// The changes are placed as a fill places them, but from the frame that
// plays at `at` on rather than from the write end: the renderer goes back
// to the first of them, takes them, and what the stream holds from there
// is written again. Until the stream plays, they wait for the first fill.
void Feeder::take_now(double at, double plays_at, StreamWriter& writer) {
  observe_now(plays_at);
  if (!has_line() || queue_.empty()) return;
  const std::int64_t end = frames_;
  const std::int64_t earliest = earliest_frame(at);
  drop_states_before(earliest);
  const std::size_t room = std::min(this->room(), kTakenAtOnce);
  // Changes come in order: none before the last one taken.
  std::int64_t last =
      pushed_ > 0 ? pushed_changes_[static_cast<std::size_t>(pushed_ - 1) % kPushedChanges].at
                  : earliest;
  taking_.clear();
  QueuedChange c;
  while (taking_.size() < room && queue_.pop(c)) {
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
  if (!renderer_.quiet()) sounded_until_ = frames_ + static_cast<std::int64_t>(frames);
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
  // A stream that has sounded nothing yet holds nothing to wait for.
  if (sounded_until_ <= stream_start_) {
    sound_ends_us_.store(0, std::memory_order_relaxed);
  } else if (mapper_.has_line()) {
    const double ends = mapper_.plays_at(sounded_until_);
    sound_ends_us_.store(std::llround(ends * 1e6), std::memory_order_relaxed);
  }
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
