#pragma once
// Spectral measurements of sound (the sound check's, and the tests'): an
// FFT, a 7-term Blackman-Harris window (side lobes near -180 dB, main lobe
// +-7 bins) and the analytic envelope of a signal.

#include <complex>
#include <cstddef>
#include <vector>

namespace host::audio {

// In-place radix-2 FFT; the size must be a power of two.
void fft(std::vector<std::complex<double>>& x, bool inverse = false);

std::vector<double> blackman_harris(std::size_t n);

// The spectrum of `x[first, first + n)` under the window, n a power of two.
struct Spectrum {
  std::vector<std::complex<double>> bins;  // the first n/2 + 1 bins
  double sample_rate = 0;
  std::size_t size = 0;
  double window_power = 0;  // sum of the squared window
  double bin_hz() const { return sample_rate / static_cast<double>(size); }
  double power(std::size_t k) const { return std::norm(bins[k]); }
  // Amplitude of a sinusoid whose main lobe lies within +-half_width bins of hz.
  double amplitude_near(double hz, int half_width = 8) const;
  // Sum of the bin powers from `from_hz` to `to_hz`.
  double band_power(double from_hz, double to_hz) const;
};
Spectrum windowed_spectrum(const std::vector<float>& x, std::size_t first, std::size_t n,
                           double sample_rate);

// |analytic signal|: the envelope of a narrow-band signal.
std::vector<double> envelope(const std::vector<float>& x);

}  // namespace host::audio
