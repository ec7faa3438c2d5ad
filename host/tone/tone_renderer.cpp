#include "host/tone/tone_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

namespace {

constexpr int kBlock = kBlockTurns;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The raised cosine of a ramp, sample by sample, from 0 to 1.
std::shared_ptr<const std::vector<double>> make_ramp_table(int length) {
  auto table = std::make_shared<std::vector<double>>(static_cast<std::size_t>(length) + 1);
  for (int i = 0; i <= length; ++i) {
    (*table)[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(std::numbers::pi * i / length);
  }
  return table;
}

}  // namespace

ToneRenderer::ToneRenderer(int sample_rate, double peak, SteadyRendering steady)
    : sample_rate_(sample_rate),
      peak_(peak),
      nyquist_(sample_rate / 2.0),
      ramp_length_(static_cast<int>(std::lround(kRampSeconds * sample_rate))),
      end_ramp_length_(static_cast<int>(std::lround(kEndRampSeconds * sample_rate))),
      steady_(steady),
      ramp_table_(make_ramp_table(ramp_length_)),
      period_tables_(std::make_shared<PeriodTables>(sample_rate)) {}

bool ToneRenderer::push(const ToneChange& change) {
  if (queue_size_ > 0) {
    ToneChange& last = queue_[(queue_head_ + queue_size_ - 1) % queue_.size()];
    if (change.at <= last.at) {
      last = ToneChange{last.at, change.sounding, change.divisor};
      return true;
    }
  }
  if (queue_size_ == queue_.size()) return false;
  queue_[(queue_head_ + queue_size_) % queue_.size()] = change;
  ++queue_size_;
  return true;
}

bool ToneRenderer::quiet() const {
  return queue_size_ == 0 && !sounding_ && level_base_ == 0.0 && level_ramps_.count == 0;
}

void ToneRenderer::render(float* out, std::size_t count) {
  while (count > 0) {
    while (queue_size_ > 0 && queue_[queue_head_].at <= position_) {
      apply(queue_[queue_head_]);
      queue_head_ = (queue_head_ + 1) % queue_.size();
      --queue_size_;
    }
    level_base_ = fold_finished(level_ramps_, level_base_);
    pitch_base_ = fold_finished(pitch_ramps_, pitch_base_);
    if (pitch_ramps_.count == 0) pitch_base_ = pitch_target_;
    std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(count), kBlock);
    if (queue_size_ > 0) n = std::min(n, queue_[queue_head_].at - position_);
    render_block(out, static_cast<int>(n));
    out += n;
    count -= static_cast<std::size_t>(n);
    position_ += n;
  }
}

void ToneRenderer::end_now() {
  stop_now(end_ramp_length_);
}

void ToneRenderer::hand_over() {
  stop_now(ramp_length_);
}

void ToneRenderer::hand_over_at(std::int64_t at) {
  while (queue_size_ > 0 && queue_[(queue_head_ + queue_size_ - 1) % queue_.size()].at >= at) {
    --queue_size_;
  }
  // An end there ramps out over a start's own ramp, as hand_over does.
  if (at <= position_ || !push(ToneChange{at, false, 0})) hand_over();
}

void ToneRenderer::stop_now(int ramp_length) {
  queue_size_ = 0;
  if (sounding_) add_ramp(level_ramps_, level_base_, -1.0, ramp_length);
  sounding_ = false;
  divisor_ = 0;
}

void ToneRenderer::apply(const ToneChange& change) {
  if (change.sounding) {
    const double hz = kTimerHz / (change.divisor == 0 ? 65536u : change.divisor);
    if (!sounding_) {
      if (level_base_ == 0.0 && level_ramps_.count == 0) {
        // From silence: the new tone starts on its own pitch, phase 0.
        pitch_base_ = pitch_target_ = hz;
        pitch_ramps_.count = 0;
        phase_ = 0.0;
      } else {
        glide_to(hz);  // the last tone is still fading out
      }
      add_ramp(level_ramps_, level_base_, 1.0, ramp_length_);
    } else if (change.divisor != divisor_) {
      glide_to(hz);
    }
  } else if (sounding_) {
    add_ramp(level_ramps_, level_base_, -1.0, ramp_length_);
  }
  sounding_ = change.sounding;
  divisor_ = change.divisor;
}

void ToneRenderer::glide_to(double hz) {
  if (hz == pitch_target_) return;
  add_ramp(pitch_ramps_, pitch_base_, hz - pitch_target_, ramp_length_);
  pitch_target_ = hz;
}

template <std::size_t N>
void ToneRenderer::add_ramp(Ramps<N>& ramps, double& base, double delta, int length) {
  if (ramps.count == N) {  // too many changes within one ramp: finish the oldest now
    base += ramps.items[0].delta;
    std::copy(ramps.items.begin() + 1, ramps.items.end(), ramps.items.begin());
    --ramps.count;
  }
  ramps.items[ramps.count++] = Ramp{position_, delta, length};
}

template <std::size_t N>
double ToneRenderer::fold_finished(Ramps<N>& ramps, double base) {
  std::size_t done = 0;
  while (done < ramps.count && position_ - ramps.items[done].start >= ramps.items[done].length) {
    base += ramps.items[done++].delta;
  }
  if (done > 0) {
    std::copy(ramps.items.begin() + static_cast<std::ptrdiff_t>(done),
              ramps.items.begin() + static_cast<std::ptrdiff_t>(ramps.count), ramps.items.begin());
    ramps.count -= done;
  }
  return base;
}

template <std::size_t N>
double ToneRenderer::ramped(const Ramps<N>& ramps, double base, std::int64_t at) const {
  for (std::size_t i = 0; i < ramps.count; ++i) {
    base += ramps.items[i].delta * ramp_at(at - ramps.items[i].start, ramps.items[i].length);
  }
  return base;
}

// The table holds the ramp of ramp_length_ samples; a shorter one steps
// through it faster, to the nearest entry.
double ToneRenderer::ramp_at(std::int64_t since, int length) const {
  if (since <= 0) return 0.0;
  if (since >= length) return 1.0;
  const std::vector<double>& table = *ramp_table_;
  if (length == ramp_length_) return table[static_cast<std::size_t>(since)];
  const auto index = (since * ramp_length_ + length / 2) / length;
  return table[static_cast<std::size_t>(index)];
}

void ToneRenderer::render_block(float* out, int count) {
  if (level_base_ == 0.0 && level_ramps_.count == 0) {
    std::fill(out, out + count, 0.0f);
    return;
  }
  double level[kBlock];
  if (level_ramps_.count == 0) {
    std::fill(level, level + count, std::clamp(level_base_, 0.0, 1.0));
  } else {
    for (int i = 0; i < count; ++i) {
      level[i] = std::clamp(ramped(level_ramps_, level_base_, position_ + i), 0.0, 1.0);
    }
  }
  if (pitch_ramps_.count == 0) {
    render_steady(out, count, level);
  } else {
    render_gliding(out, count, level);
  }
}

// One pitch for the whole block: each sample is read from the pitch's
// period at its own phase, or for one or two harmonics summed from them.
void ToneRenderer::render_steady(float* out, int count, const double* level) {
  const PeriodTable& table = period_tables_->get(pitch_base_);
  const double step = pitch_base_ / sample_rate_;
  if (steady_ == SteadyRendering::kRecurrence || !table.tabled()) {
    render_recurrence(out, count, level, table);
  } else {
    table.render(phase_, step, peak_, level, out, count);
  }
  phase_ += count * step;
  phase_ -= std::floor(phase_);
}

// The reference: the fundamental turns by a fixed phasor, and the odd
// harmonics follow from it by sin((k+2)x) = 2 cos(2x) sin(kx) - sin((k-2)x),
// harmonic by harmonic across the block.
void ToneRenderer::render_recurrence(float* out, int count, const double* level,
                                     const PeriodTable& table) {
  double c = std::cos(kTwoPi * phase_);
  double s = std::sin(kTwoPi * phase_);
  double previous[kBlock], current[kBlock], twice_cos2[kBlock], sum[kBlock];
  if (steady_ == SteadyRendering::kRecurrence) {
    for (int i = 0; i < count; ++i) {
      current[i] = s;
      twice_cos2[i] = 2.0 * (c * c - s * s);
      const double next_c = c * table.turn_cos - s * table.turn_sin;
      s = s * table.turn_cos + c * table.turn_sin;
      c = next_c;
    }
  } else {
    // Each sample's phasor from the block's first, turned by its own
    // distance: independent of one another, so the loop runs in parallel.
    for (int i = 0; i < count; ++i) {
      const auto j = static_cast<std::size_t>(i);
      const double si = s * table.turns_cos[j] + c * table.turns_sin[j];
      const double ci = c * table.turns_cos[j] - s * table.turns_sin[j];
      current[i] = si;
      twice_cos2[i] = 2.0 * (ci * ci - si * si);
    }
  }
  for (int i = 0; i < count; ++i) {
    previous[i] = -current[i];
    sum[i] = table.amplitude[0] * current[i];
  }
  for (int h = 1; h < table.harmonic_count; ++h) {
    const double a = table.amplitude[static_cast<std::size_t>(h)];
    for (int i = 0; i < count; ++i) {
      const double next = twice_cos2[i] * current[i] - previous[i];
      previous[i] = current[i];
      current[i] = next;
      sum[i] += a * next;
    }
  }
  for (int i = 0; i < count; ++i) out[i] = static_cast<float>(peak_ * level[i] * sum[i]);
}

// The pitch moves from sample to sample: each sample has its own phase and
// its own set of harmonics, weighted by how near each lies to the Nyquist
// frequency.
void ToneRenderer::render_gliding(float* out, int count, const double* level) {
  for (int i = 0; i < count; ++i) {
    const double hz = ramped(pitch_ramps_, pitch_base_, position_ + i);
    const double x = kTwoPi * phase_;
    const double s1 = std::sin(x);
    const double twice_cos2 = 2.0 * std::cos(2.0 * x);
    double previous = -s1, current = s1;
    double sum = harmonic_weight(1, hz, nyquist_) * s1;
    for (int k = 3; k < 2 * kMaxHarmonics; k += 2) {
      const double w = harmonic_weight(k, hz, nyquist_);
      if (w == 0.0) break;
      const double next = twice_cos2 * current - previous;
      previous = current;
      current = next;
      sum += w / k * next;
    }
    out[i] = static_cast<float>(peak_ * level[i] * sum);
    phase_ += hz / sample_rate_;
    phase_ -= std::floor(phase_);
  }
}

std::int64_t sample_at_cycle(machine::Cycles cycles, int sample_rate) {
  const std::int64_t c = machine::kCyclesPerSecond;
  const std::int64_t twice = 2 * cycles * sample_rate + c;
  const std::int64_t q = twice / (2 * c);
  return (twice % (2 * c) < 0) ? q - 1 : q;
}

}  // namespace host
