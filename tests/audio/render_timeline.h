#pragma once
// A whole speaker timeline rendered offline, for the renderer's tests.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/tone/tone_renderer.h"

namespace audio_test {

// Renders the samples [first, first + count) of a speaker timeline, each
// change placed at the sample nearest to its stamp.
std::vector<float> render_timeline(int sample_rate,
                                   const std::vector<machine::SpeakerChange>& changes,
                                   std::int64_t first, std::size_t count,
                                   double peak = host::kDefaultPeak,
                                   host::SteadyRendering steady = {});

}  // namespace audio_test
