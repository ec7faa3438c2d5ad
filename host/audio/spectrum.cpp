/*
 * Measures levels in sampled audio through one radix-2 transform. windowed_spectrum tapers a
 * stretch of samples, transforms it and keeps the lower half with the window power and size that
 * amplitude_near needs to undo the taper. envelope runs the transform both ways to follow level
 * over time.
 */
#include "host/audio/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host::audio {

// Works in place and needs a power-of-two length; zero or one element passes through unchanged.
void fft(std::vector<std::complex<double>>& x, bool inverse) {
  const std::size_t n = x.size();
  // j counts in bit-reversed order, carrying from the top bit down: for n = 8 it runs 4, 2, 6, 1,
  // 5, 3, 7. Testing i < j swaps each pair once.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  // Every twiddle straight from cos and sin: a recurrence would raise the
  // noise floor of a 120 dB measurement.
  std::vector<std::complex<double>> twiddle(n / 2);
  const double sign = inverse ? 1.0 : -1.0;
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double a =
        sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    twiddle[k] = {std::cos(a), std::sin(a)};
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t stride = n / len;
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> t = twiddle[k * stride] * x[i + k + len / 2];
        x[i + k + len / 2] = x[i + k] - t;
        x[i + k] += t;
      }
    }
  }
  if (inverse) {
    for (auto& v : x) v /= static_cast<double>(n);
  }
}

std::vector<double> blackman_harris(std::size_t n) {
  static thread_local std::vector<double> cached;
  if (cached.size() == n) return cached;
  static constexpr double a[] = {0.27105140069342, 0.43329793923448, 0.21812299954311,
                                 0.06592544638803, 0.01081174209837, 0.00077658482522,
                                 0.00001388721735};
  std::vector<double> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Dividing by n, not n - 1, makes the window periodic; at i = n / 2 all terms add, to 1.
    const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    double v = 0;
    for (int k = 0; k < 7; ++k) v += (k % 2 ? -a[k] : a[k]) * std::cos(k * x);
    w[i] = v;
  }
  cached = w;
  return w;
}

// The window's seven cosine terms spread a bin-centred tone 6 bins to each side, so a smaller
// half_width loses part of it.
double Spectrum::amplitude_near(double hz, int half_width) const {
  const auto centre = static_cast<long>(std::lround(hz / bin_hz()));
  double sum = 0;
  for (long k = centre - half_width; k <= centre + half_width; ++k) {
    if (k >= 0 && k < static_cast<long>(bins.size())) sum += power(static_cast<std::size_t>(k));
  }
  // Parseval: a sinusoid of amplitude A puts A^2 n sum(w^2) / 4 into its
  // positive-frequency lobe.
  return std::sqrt(4.0 * sum / (static_cast<double>(size) * window_power));
}

double Spectrum::band_power(double from_hz, double to_hz) const {
  double sum = 0;
  for (std::size_t k = 0; k < bins.size(); ++k) {
    const double f = static_cast<double>(k) * bin_hz();
    if (f >= from_hz && f <= to_hz) sum += power(k);
  }
  return sum;
}

// The caller keeps first + n within x and n a power of two.
Spectrum windowed_spectrum(const std::vector<float>& x, std::size_t first, std::size_t n,
                           double sample_rate) {
  const std::vector<double> w = blackman_harris(n);
  std::vector<std::complex<double>> buf(n);
  Spectrum s;
  for (std::size_t i = 0; i < n; ++i) {
    buf[i] = w[i] * static_cast<double>(x[first + i]);
    s.window_power += w[i] * w[i];
  }
  fft(buf);
  s.bins.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1));
  s.sample_rate = sample_rate;
  s.size = n;
  return s;
}

std::vector<double> envelope(const std::vector<float>& x) {
  // Zero padding to at least twice the length, 3 samples to 8, lessens wrap-around between the
  // ends.
  std::size_t n = 1;
  while (n < 2 * x.size()) n <<= 1;
  std::vector<std::complex<double>> buf(n);
  std::copy(x.begin(), x.end(), buf.begin());
  fft(buf);
  // Doubling positive frequencies and clearing negative ones, but leaving bins 0 and n / 2, gives
  // a complex signal whose magnitude is the envelope.
  for (std::size_t k = 1; k < n / 2; ++k) buf[k] *= 2.0;
  for (std::size_t k = n / 2 + 1; k < n; ++k) buf[k] = 0.0;
  fft(buf, true);
  std::vector<double> e(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) e[i] = std::abs(buf[i]);
  return e;
}

}  // namespace host::audio
