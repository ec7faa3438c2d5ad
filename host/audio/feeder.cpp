#include "host/audio/feeder.h"

#include <algorithm>
#include <cmath>

#include "host/audio/steady.h"

namespace host::audio {

// What the two threads share never takes a lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long>::is_always_lock_free);

Feeder::Feeder(int rate, int channels, double epoch, double latency, double peak, unsigned mask)
    : rate_(rate),
      channels_(channels),
      mask_(mask),
      renderer_(rate, peak),
      mapper_(rate, epoch, latency) {}

// Changes made while the stream cannot yet tell when its frames play wait
// in the queue for the first fill that can.
void Feeder::fill(float* out, std::size_t frames, double plays_at) {
  const double entered = steady_now();
  if (restart_.exchange(false, std::memory_order_acquire)) mapper_.restart();
  if (!std::isnan(plays_at)) {
    mapper_.observe(frames_, plays_at);
    take_changes();
  }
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
    renderer_.push(ToneChange{at, c.change.sounding, c.change.divisor});
  }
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
