/*
 * Plays the changes through one renderer and keeps only the requested window. Rendering advances
 * to each change's sample before that change is pushed, so the renderer's queue stays short
 * however long the timeline is.
 */
#include "render_timeline.h"

#include <algorithm>

namespace audio_test {

std::vector<float> render_timeline(int sample_rate,
                                   const std::vector<machine::SpeakerChange>& changes,
                                   std::int64_t first, std::size_t count, double peak,
                                   host::SteadyRendering steady) {
  host::ToneRenderer renderer(sample_rate, peak, steady);
  std::vector<float> scratch(4096);
  std::vector<float> out(count);
  const std::int64_t end = first + static_cast<std::int64_t>(count);
  auto render_to = [&](std::int64_t to) {
    to = std::min(to, end);
    while (renderer.position() < to) {
      const std::int64_t pos = renderer.position();
      if (pos >= first) {
        const auto n = static_cast<std::size_t>(to - pos);
        renderer.render(out.data() + (pos - first), n);
      } else {
        // Samples before the window are rendered and discarded to carry the tone's state forward.
        // Pieces stop at first: from position 0 with first 10000, they are 4096, 4096 and 1808.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
            std::min(to, first) - pos, static_cast<std::int64_t>(scratch.size())));
        renderer.render(scratch.data(), n);
      }
    }
  };
  for (const machine::SpeakerChange& change : changes) {
    const std::int64_t at = host::sample_at_cycle(change.at, sample_rate);
    // Stopping here relies on changes being in time order.
    if (at >= end) break;
    render_to(at);
    renderer.push(host::ToneChange{at, change.sounding, change.divisor});
  }
  render_to(end);
  return out;
}

}  // namespace audio_test
