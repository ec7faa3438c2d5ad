#pragma once
// What a steady band-limited square wave needs, computed once per pitch:
// its harmonics' amplitudes, its fundamental's turns over the samples of a
// block and, for a pitch of kTableHarmonics or more harmonics, one period
// of the wave, read back sample by sample.
//
// The period is cut into a power-of-two number of equal segments of phase,
// and each segment holds the Taylor polynomial of degree 7 of the exact sum
// of harmonics about its centre, from the harmonics' own derivatives; the
// table holds the first quarter period, whose mirror images the others
// are, as every harmonic is odd. A
// sample then costs one segment lookup and seven multiply-adds, whatever the
// number of harmonics. The segments are chosen fine enough that the
// polynomials stay within kPeriodTableError of the exact sum (the Taylor
// remainder of every harmonic, added up); the error is a function of the
// phase, so what it adds lies on the tone's own harmonics and their images,
// at least 160 dB below the fundamental.
//
// The tables live in a few fixed slots allocated up front, so that a pitch
// met inside a sound device's callback is built there without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

// Odd harmonics rendered at most, which bounds the cost of very low pitches;
// every pitch the program plays needs far fewer.
inline constexpr int kMaxHarmonics = 256;
inline constexpr int kPeriodTableDegree = 7;
// Coefficients per segment: one cache line of doubles.
inline constexpr int kSegmentCoefficients = kPeriodTableDegree + 1;
// Relative to the fundamental's amplitude: 160 dB below it.
inline constexpr double kPeriodTableError = 1e-8;
// Enough for kMaxHarmonics odd harmonics within kPeriodTableError.
inline constexpr int kMaxSegments = 4096;
// The renderer's block of samples at most.
inline constexpr int kBlockTurns = 64;
// The period table pays for itself from seven harmonics on. Below that the
// sum, its block's phasors turned from the first, costs less per sample
// (at 96 kHz: 0.20 ms a second for one harmonic and 0.04 ms more for each
// further one, against 0.37 ms for any table); at six they cost the same,
// and the table's lookups suffer the more when other work shares the core.
inline constexpr int kTableHarmonics = 7;

// How much of harmonic `harmonic` of a square wave at `hz` sounds, from 1
// down to 0 as it nears the Nyquist frequency.
double harmonic_weight(int harmonic, double hz, double nyquist);

struct PeriodTable {
  double hz = -1.0;
  // The odd harmonics' amplitudes (harmonic 2h+1 at index h), relative to
  // the fundamental at full level; none for a fundamental at or above the
  // Nyquist frequency.
  int harmonic_count = 0;
  std::array<double, kMaxHarmonics> amplitude{};
  double turn_cos = 1.0;  // the fundamental's turn per sample
  double turn_sin = 0.0;
  // Its turn over j samples, for j up to a block, so that the samples of a
  // block follow from its first without a chain of turns.
  std::array<double, kBlockTurns> turns_cos{};
  std::array<double, kBlockTurns> turns_sin{};
  int segments = 8;      // over the whole period
  int segment_bits = 3;  // segments = 2^segment_bits
  // The first quarter's segments × kSegmentCoefficients.
  std::unique_ptr<double[]> coefficients;
  bool tabled() const { return harmonic_count >= kTableHarmonics; }
  std::uint64_t last_used = 0;

  // Writes `count` samples of the wave, sample i at `phase` + i `step`
  // cycles and at the level `peak` `level[i]`.
  void render(double phase, double step, double peak, const double* level, float* out,
              int count) const;
};

// The tables of the last few pitches. The renderer and its copies share one
// set, and so run on one thread.
class PeriodTables {
 public:
  explicit PeriodTables(int sample_rate);
  // The table of `hz`, built now in the least recently used slot if no slot
  // holds it.
  const PeriodTable& get(double hz);

 private:
  // One steady pitch sounds at a time; the second slot keeps the last one
  // for the sound card's going back to a copy from before a hand-over.
  // Each slot holds up to kMaxSegments / 4 segments of 64 bytes (64 kB, for
  // a tone of 125 Hz at 96000 Hz), resident only as far as it is used.
  static constexpr std::size_t kSlots = 2;
  void build(PeriodTable& table, double hz) const;

  int sample_rate_;
  double nyquist_;
  std::uint64_t uses_ = 0;
  std::array<PeriodTable, kSlots> slots_;
};

}  // namespace host
