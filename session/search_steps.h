#pragma once
// The pitches the search requests, in whole hertz: the coarse stage climbs
// in steps of 1000 Hz from 5000 to 30000 Hz, then the fine stage in seven
// steps of 125 Hz above the last coarse step heard (4000 Hz when the first
// is missed, 30000 when every one is heard). The procedure counts its
// stages by these indices; the sound check plays the same pitches.
// At each step the tone plays 2.75 s: kToneTicks clock ticks, timed by
// the tone generator.

#include <vector>

namespace session {

// A test tone lasts 50 clock ticks: 50 * 65536 / 1193182 = 2.746 s.
inline constexpr float kToneTicks = 50;

inline constexpr int kCoarseStepHz = 1000;
inline constexpr int kFirstCoarseIndex = 5;
inline constexpr int kLastCoarseIndex = 30;
inline constexpr int kFineStepHz = 125;
inline constexpr int kFirstFineIndex = 1;
inline constexpr int kLastFineIndex = 7;

// The highest request: the last fine step above the last coarse one.
inline constexpr int kTopRequestHz =
    kCoarseStepHz * kLastCoarseIndex + kFineStepHz * kLastFineIndex;

// The coarse stage's requests, in the order it makes them.
inline std::vector<int> coarse_requests() {
  std::vector<int> hz;
  for (int index = kFirstCoarseIndex; index <= kLastCoarseIndex; ++index)
    hz.push_back(kCoarseStepHz * index);
  return hz;
}

// The fine stage's requests above the coarse step `heard_coarse_index`, in
// the order it makes them.
inline std::vector<int> fine_requests(int heard_coarse_index) {
  std::vector<int> hz;
  for (int index = kFirstFineIndex; index <= kLastFineIndex; ++index)
    hz.push_back(kCoarseStepHz * heard_coarse_index + kFineStepHz * index);
  return hz;
}

}  // namespace session
