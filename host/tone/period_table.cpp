#include "host/tone/period_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A harmonic fades out over the last 2 % below the Nyquist frequency (or
// over one harmonic spacing, if that is narrower), so a glide never carries
// it across that frequency at full amplitude. The fundamental keeps its
// full level up to the last 0.2 %: a steady tone 136 Hz below the Nyquist
// frequency of a 48 kHz output (23864 Hz) sounds as loud as any other, and
// a glide across it still fades it out smoothly, over a few milliseconds.
constexpr double kEdgeFraction = 0.02;
constexpr double kFundamentalEdgeFraction = 0.002;

double factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

// The largest difference between the segments' polynomials and the exact
// sum: each harmonic's Taylor remainder at half a segment from the centre.
double polynomial_error(const PeriodTable& t, int segments) {
  double error = 0.0;
  for (int h = 0; h < t.harmonic_count; ++h) {
    const double x = std::numbers::pi * (2 * h + 1) / segments;
    error += t.amplitude[static_cast<std::size_t>(h)] * std::pow(x, kSegmentCoefficients);
  }
  return error / factorial(kSegmentCoefficients);
}

// Two segments to a quarter at the least, so that a segment's index has a
// bit of its own in the phase.
constexpr int kMinSegmentBits = 3;
static_assert(kSegmentCoefficients % 4 == 0, "the derivatives of sin repeat every four");

// Adds one harmonic's Taylor coefficients to every segment of the first
// quarter period. Its phase at the segments' centres steps by a fixed turn,
// which a phasor follows.
void add_harmonic(double* coefficients, int segments, int harmonic, double amplitude) {
  const double turn = kTwoPi * harmonic / segments;
  std::array<double, kSegmentCoefficients> scale{};
  for (int n = 0; n < kSegmentCoefficients; ++n) {
    scale[static_cast<std::size_t>(n)] = amplitude * std::pow(turn, n) / factorial(n);
  }
  double s = std::sin(turn / 2), c = std::cos(turn / 2);
  const double turn_c = std::cos(turn), turn_s = std::sin(turn);
  for (int m = 0; m < segments / 4; ++m) {
    // The n-th derivative of sin is sin, cos, -sin, -cos in turn.
    double* segment = coefficients + static_cast<std::size_t>(m) * kSegmentCoefficients;
    for (std::size_t n = 0; n < kSegmentCoefficients; n += 4) {
      segment[n] += scale[n] * s;
      segment[n + 1] += scale[n + 1] * c;
      segment[n + 2] -= scale[n + 2] * s;
      segment[n + 3] -= scale[n + 3] * c;
    }
    const double next_c = c * turn_c - s * turn_s;
    s = s * turn_c + c * turn_s;
    c = next_c;
  }
}

}  // namespace

double harmonic_weight(int harmonic, double hz, double nyquist) {
  const double f = harmonic * hz;
  if (f >= nyquist) return 0.0;
  const double fraction = harmonic == 1 ? kFundamentalEdgeFraction : kEdgeFraction;
  const double edge = std::min(2.0 * hz, fraction * nyquist);
  const double m = (nyquist - f) / edge;
  return m >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * m);
}

// The phase runs in 64-bit fixed point, in which a cycle wraps by itself:
// its top two bits give the quarter, the next pick the segment and the bits
// below them give the place in it, with no conversion between integers and
// doubles but one. The table holds the first quarter of the period: odd
// harmonics mirror the second quarter onto it, sin(k(pi - x)) = sin(kx),
// which takes segment j to the last but j and the place u to -u, and turn
// the second half over, sin(k(x + pi)) = -sin(kx).
void PeriodTable::render(double phase, double step, double peak, const double* level, float* out,
                         int count) const {
  const auto fixed = [](double cycles) {
    const double fraction = cycles - std::floor(cycles);  // 1.0 for a tiny negative phase
    return fraction < 1.0 ? static_cast<std::uint64_t>(std::ldexp(fraction, 64)) : 0;
  };
  const std::uint64_t start = fixed(phase), turn = fixed(step);
  const int bits = segment_bits - 2;  // the segments of a quarter
  const std::uint64_t last = (std::uint64_t{1} << bits) - 1;
  for (int i = 0; i < count; ++i) {
    const std::uint64_t at = start + turn * static_cast<std::uint64_t>(i);
    const std::uint64_t mirrored = (at >> 62) & 1;
    const double sign = (at >> 63) != 0 ? -1.0 : 1.0;
    const std::uint64_t segment = ((at << 2) >> (64 - bits)) ^ (last * mirrored);
    const double* c = coefficients.get() + segment * kSegmentCoefficients;
    const auto place = static_cast<std::int64_t>((at << segment_bits) >> (64 - 53));
    const double centred = static_cast<double>(place) * 0x1p-53 - 0.5;
    const double u = mirrored != 0 ? -centred : centred;
    // Estrin's scheme: three levels of multiply-adds rather than seven in
    // a chain, so that the next samples need not wait for this one.
    const double u2 = u * u;
    const double low = (c[0] + c[1] * u) + u2 * (c[2] + c[3] * u);
    const double high = (c[4] + c[5] * u) + u2 * (c[6] + c[7] * u);
    out[i] = static_cast<float>(sign * peak * level[i] * (low + (u2 * u2) * high));
  }
}

PeriodTables::PeriodTables(int sample_rate)
    : sample_rate_(sample_rate), nyquist_(sample_rate / 2.0) {
  // Left uninitialised: a slot's pages become resident only as far as the
  // tables built in it reach.
  for (PeriodTable& t : slots_) {
    t.coefficients.reset(
        new double[static_cast<std::size_t>(kMaxSegments / 4) * kSegmentCoefficients]);
  }
}

const PeriodTable& PeriodTables::get(double hz) {
  PeriodTable* found = nullptr;
  for (PeriodTable& t : slots_) {
    if (t.hz == hz) found = &t;
  }
  if (found == nullptr) {
    found = &*std::min_element(slots_.begin(), slots_.end(), [](const auto& a, const auto& b) {
      return a.last_used < b.last_used;
    });
    build(*found, hz);
  }
  found->last_used = ++uses_;
  return *found;
}

void PeriodTables::build(PeriodTable& t, double hz) const {
  t.hz = hz;
  t.harmonic_count = 0;
  t.amplitude[0] = 0.0;  // a fundamental at or above the Nyquist frequency is silence
  for (int h = 0; h < kMaxHarmonics; ++h) {
    const double w = harmonic_weight(2 * h + 1, hz, nyquist_);
    if (w == 0.0) break;
    t.amplitude[static_cast<std::size_t>(h)] = w / (2 * h + 1);
    t.harmonic_count = h + 1;
  }
  t.turn_cos = std::cos(kTwoPi * hz / sample_rate_);
  t.turn_sin = std::sin(kTwoPi * hz / sample_rate_);
  for (int j = 0; j < kBlockTurns; ++j) {
    t.turns_cos[static_cast<std::size_t>(j)] = std::cos(kTwoPi * j * hz / sample_rate_);
    t.turns_sin[static_cast<std::size_t>(j)] = std::sin(kTwoPi * j * hz / sample_rate_);
  }
  t.segment_bits = kMinSegmentBits;
  if (!t.tabled()) return;
  while ((1 << t.segment_bits) < kMaxSegments &&
         polynomial_error(t, 1 << t.segment_bits) > kPeriodTableError) {
    ++t.segment_bits;
  }
  t.segments = 1 << t.segment_bits;
  double* c = t.coefficients.get();
  std::fill(c, c + static_cast<std::size_t>(t.segments / 4) * kSegmentCoefficients, 0.0);
  for (int h = 0; h < t.harmonic_count; ++h) {
    add_harmonic(c, t.segments, 2 * h + 1, t.amplitude[static_cast<std::size_t>(h)]);
  }
}

}  // namespace host
