#pragma once
// Turns what the speaker sounds into float samples: a band-limited square
// wave, made of the odd harmonics that lie below the Nyquist frequency.
//
// Every change (start, end, new pitch) takes effect over 20 ms from the
// sample it is placed at: a start and an end ramp the level with a raised
// cosine, and a new pitch while sounding glides to it along the same curve,
// so the level never dips at a hand-over. The level is the sum of one ramp
// per start less one per end, which is the on/off timeline smoothed by a
// kernel of unit area: a tone's level is half way up exactly one ramp's
// half-length after its start and half way down the same time after its
// end, so its length at half level is its length in samples.
//
// The fundamental has the amplitude `peak`; no band-limited square wave
// peaks higher than its fundamental does, so no sample exceeds `peak`.
//
// A steady pitch (ramping or not) is made from what is computed once per
// pitch (period_table.h): a pitch of seven or more harmonics is read from a
// table of its period; one of fewer is summed harmonic by harmonic (a
// recurrence per harmonic) from phasors that each sample of a block turns
// from the block's first. A glide sums its harmonics sample by sample, as
// each sample has its own pitch. SteadyRendering::kRecurrence renders every
// steady pitch by the sum with the phasor turned from sample to sample: the
// reference the faster ways are measured and checked against.
//
// No allocation after construction: the renderer runs inside a sound
// device's callback.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/tone/period_table.h"
#include "machine/machine.h"

namespace host {

inline constexpr double kTimerHz = static_cast<double>(machine::kCyclesPerSecond);
// The tones' peak level unless the listener asks for another, in dBFS, and
// as the fundamental's amplitude: 10^(kDefaultLevelDbfs / 20).
inline constexpr double kDefaultLevelDbfs = -12;
inline constexpr double kDefaultPeak = 0.251188643150958;
inline constexpr double kRampSeconds = 0.020;
// The end at once (Ctrl-Break, the program's end) ramps out faster: the
// tone is cut short anyway, and what matters is that it stops soon and
// without a click, which a 12 ms raised cosine still keeps.
inline constexpr double kEndRampSeconds = 0.012;

// How a steady pitch is rendered: the cheaper way for its pitch, or the
// reference way.
enum class SteadyRendering { kPeriodTable, kRecurrence };

// What the speaker sounds from sample `at` on.
struct ToneChange {
  std::int64_t at = 0;
  bool sounding = false;
  std::uint32_t divisor = 0;
};

class ToneRenderer {
 public:
  explicit ToneRenderer(int sample_rate, double peak = kDefaultPeak,
                        SteadyRendering steady = SteadyRendering::kPeriodTable);

  // Queues a change. Changes come in order; one placed before the current
  // position takes effect at once, and one at the same sample as the last
  // queued change replaces it. False when the queue is full.
  bool push(const ToneChange& change);
  // Renders the next `count` samples.
  void render(float* out, std::size_t count);
  // Drops the queued changes and ramps out what sounds from the next sample
  // on, over the end's shorter ramp: Ctrl-Break and the end of the program.
  void end_now();
  // The same over a start's own ramp: the stream that takes the tone over
  // ramps it in over the same, and the two levels add up to the tone's.
  void hand_over();
  // The same from sample `at`: what is queued before it still plays, what
  // is queued from it on is dropped. From a sample already rendered, at
  // once.
  void hand_over_at(std::int64_t at);

  // How many changes the queue holds at most, and holds now.
  static constexpr std::size_t kQueueCapacity = 64;
  bool full() const { return queue_size_ == queue_.size(); }
  std::size_t queued() const { return queue_size_; }
  std::int64_t position() const { return position_; }
  // Nothing sounds, nothing fades and nothing is queued.
  bool quiet() const;

 private:
  struct Ramp {
    std::int64_t start;
    double delta;
    int length;  // samples
  };
  template <std::size_t N>
  struct Ramps {
    std::array<Ramp, N> items{};
    std::size_t count = 0;
  };

  void apply(const ToneChange& change);
  void stop_now(int ramp_length);
  void glide_to(double hz);
  template <std::size_t N>
  void add_ramp(Ramps<N>& ramps, double& base, double delta, int length);
  template <std::size_t N>
  double fold_finished(Ramps<N>& ramps, double base);
  template <std::size_t N>
  double ramped(const Ramps<N>& ramps, double base, std::int64_t at) const;
  double ramp_at(std::int64_t since, int length) const;
  void render_block(float* out, int count);
  void render_steady(float* out, int count, const double* level);
  void render_recurrence(float* out, int count, const double* level, const PeriodTable& table);
  void render_gliding(float* out, int count, const double* level);

  int sample_rate_;
  double peak_;
  double nyquist_;
  int ramp_length_;
  int end_ramp_length_;
  SteadyRendering steady_;
  // Shared by copies, which the sound card keeps of the renderer's state:
  // a copy costs its queue and ramps, and allocates nothing.
  std::shared_ptr<const std::vector<double>> ramp_table_;
  std::shared_ptr<PeriodTables> period_tables_;

  std::array<ToneChange, kQueueCapacity> queue_{};
  std::size_t queue_head_ = 0;
  std::size_t queue_size_ = 0;

  std::int64_t position_ = 0;
  bool sounding_ = false;
  std::uint32_t divisor_ = 0;
  double level_base_ = 0.0;
  Ramps<32> level_ramps_;
  double pitch_base_ = 0.0;  // hertz
  double pitch_target_ = 0.0;
  Ramps<32> pitch_ramps_;
  double phase_ = 0.0;  // cycles of the fundamental, in [0, 1)
};

// The sample nearest to a machine time, with sample 0 at cycle 0.
std::int64_t sample_at_cycle(machine::Cycles cycles, int sample_rate);

}  // namespace host
