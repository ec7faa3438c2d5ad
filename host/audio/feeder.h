#pragma once
// The samples of a stream, rendered on the stream's thread from the speaker
// changes that the program thread hands over: each change sounds at its
// machine time plus a fixed latency, on the output's own clock.
//
// The two threads share a lock-free queue and a few atomic figures; the
// stream's thread neither locks nor allocates.
//
// The end (Ctrl-Break, a signal, the program's own) need not wait behind
// what the stream holds: each fill keeps the renderer's state at its first
// frame, so the end can render again from a frame that plays moments from
// now, the tone ramped out there, and write that over the stream's queue.

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/audio/backend.h"
#include "host/audio/spsc_queue.h"
#include "host/audio/stamp_mapper.h"
#include "host/tone/tone_renderer.h"
#include "machine/machine.h"

namespace host::audio {

// A change for the stream: a speaker change, or the end of the program,
// which ramps out whatever sounds at the first sample not yet rendered.
struct QueuedChange {
  machine::SpeakerChange change;
  bool end = false;
};

class Feeder final : public SampleSource {
 public:
  // `channels` of the output; `mask` has bit c set for each channel that
  // carries the tone (the others are silent).
  // `writes_over`: the stream can write over what it holds (take_now).
  Feeder(int rate, int channels, double epoch, double latency, double peak, unsigned mask,
         bool writes_over);

  // Stream thread, or wherever the stream's lock is held.
  void fill(float* out, std::size_t frames, double plays_at) override;
  void end_from(double at, double plays_at, StreamWriter& writer) override;
  void hand_over_from(double at, double plays_at, StreamWriter& writer) override;
  void take_now(double at, double plays_at, StreamWriter& writer) override;

  // Program thread: a stream is about to open; its first reading starts a
  // new line from machine time to frames.
  void restart() {
    stream_latency_us_.store(0, std::memory_order_relaxed);
    restart_.store(kNewStream, std::memory_order_release);
  }
  // Program thread: the paused stream is about to play on. Its frames still
  // count from its first, but its line from machine time starts anew: the
  // position stood still while it was paused.
  void resume() {
    stream_latency_us_.store(0, std::memory_order_relaxed);
    restart_.store(kResumed, std::memory_order_release);
  }
  // Hands a change over; what the full queue cannot take waits in a backlog.
  void send(const QueuedChange& change);
  // Moves what it can of the backlog into the queue; true when it is empty.
  bool flush_backlog();
  // Nothing sounds, fades or waits to be rendered: every change sent has
  // been taken, and the fill after the last of them rendered silence.
  bool quiet() const { return all_taken() && quiet_.load(std::memory_order_acquire); }
  // Every change sent has been taken from the queue.
  bool all_taken() const {
    return backlog_.empty() && taken_.load(std::memory_order_acquire) == sent_;
  }

  // The steady time by which the last frame rendered with sound in it has
  // played: a stream may close in silence only after it.
  double sound_ends_at() const { return us(sound_ends_us_); }

  // Figures for the report, any thread.
  long late_changes() const { return late_.load(std::memory_order_relaxed); }
  long held_late() const { return held_late_.load(std::memory_order_relaxed); }
  double held_delay() const { return us(held_delay_us_); }
  double render_ahead() const { return us(ahead_us_); }
  double stream_latency() const { return us(stream_latency_us_); }
  double callback_seconds() const {
    return static_cast<double>(busy_ns_.load(std::memory_order_relaxed)) * 1e-9;
  }

 private:
  static double us(const std::atomic<long>& v) {
    return static_cast<double>(v.load(std::memory_order_relaxed)) * 1e-6;
  }
  void start_if_restarted();
  // The line from machine time to frames holds for the stream as it is:
  // a start (or a resume) waits for the first fill, whose reading begins
  // a new one.
  bool has_line() const {
    return mapper_.has_line() && restart_.load(std::memory_order_acquire) == kNone;
  }
  void take_changes();
  std::size_t room() const;
  void drop_states_before(std::int64_t frame);
  void push(const ToneChange& change);
  void keep_state();
  void go_back_to(std::int64_t frame);
  std::int64_t earliest_frame(double at) const;
  void write_again(std::int64_t end, StreamWriter& writer);
  void ramp_out_from(double at, double plays_at, StreamWriter& writer, bool quick);
  void observe_now(double plays_at);
  void render(float* out, std::size_t frames);
  void publish();
  void note_timing(double entered, double plays_at);

  int rate_;
  int channels_;
  unsigned mask_;
  bool writes_over_;

  // Shared by the two threads.
  SpscQueue<QueuedChange, 1024> queue_;
  enum Restart : int { kNone, kNewStream, kResumed };
  std::atomic<int> restart_{kNone};
  std::atomic<bool> quiet_{true};
  std::atomic<long> taken_{0};  // changes taken from the queue, stored after quiet_
  std::atomic<long> late_{0};
  std::atomic<long> held_late_{0};
  std::atomic<long> held_delay_us_{0};
  std::atomic<long> ahead_us_{0};
  std::atomic<long> stream_latency_us_{0};
  std::atomic<long> busy_ns_{0};
  std::atomic<long> sound_ends_us_{0};

  // The stream thread's own.
  ToneRenderer renderer_;
  StampMapper mapper_;
  std::int64_t frames_ = 0;
  std::int64_t stream_start_ = 0;   // frames_ at the open stream's first frame
  std::int64_t sounded_until_ = 0;  // the end of the last frames rendered with sound
  long popped_ = 0;
  // The renderer as it stood at the first frame of each recent fill, and
  // the changes pushed into it since the oldest of them.
  struct State {
    std::int64_t frame = -1;
    long pushed = 0;
    ToneRenderer renderer;
  };
  std::vector<State> states_;
  std::size_t newest_state_ = 0;
  std::vector<ToneChange> pushed_changes_;
  long pushed_ = 0;
  std::vector<ToneChange> taking_;  // the changes that take_now places
  std::vector<float> scratch_;

  // The program thread's own: changes the full queue could not take yet.
  std::vector<QueuedChange> backlog_;
  long sent_ = 0;
};

}  // namespace host::audio
