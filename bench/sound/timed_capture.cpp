/*
 * Collects float samples from a PulseAudio record stream on the library's own thread and answers
 * questions about level and time from the caller's. on_read stores the first channel's samples,
 * plus an anchor that ties a frame index to the steady clock. The two queries walk the recording
 * in blocks of rate_ / 1000 frames, dating each through time_of and measuring it through
 * block_level. Those two helpers take no lock themselves and need lock_ held, since on_read may
 * grow both vectors meanwhile. The queries also need start to have set a rate of at least 1000.
 */
#include "timed_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace bench {

namespace {

// In a pa_buffer_attr, all bits set leaves the field to the server's default.
constexpr std::uint32_t kUnset = static_cast<std::uint32_t>(-1);
// Anchors on each side whose median places a frame: single reads jitter
// by the scheduling of the library's thread.
constexpr std::ptrdiff_t kAnchorSpan = 25;

double steady_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Polls with the loop unlocked until `ready` holds or 2 s have passed.
template <typename Ready>
bool wait_until(pa_threaded_mainloop* loop, Ready ready) {
  for (int i = 0; i < 200; ++i) {
    // The loop's thread changes the state under this lock, so it is released before the sleep, or
    // no progress could be made.
    pa_threaded_mainloop_lock(loop);
    const bool done = ready();
    pa_threaded_mainloop_unlock(loop);
    if (done) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// Also cleans up after a start that failed part way, hence the null checks. The stop comes after
// the unlock because it waits for the loop's thread, which needs the lock to finish. Once it
// returns, on_read can no longer touch the members about to be destroyed.
TimedCapture::~TimedCapture() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) pa_context_disconnect(context_);
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) pa_context_unref(context_);
  pa_threaded_mainloop_free(loop_);
}

bool TimedCapture::start(const std::string& source, int rate, int channels) {
  rate_ = rate;
  channels_ = channels;
  loop_ = pa_threaded_mainloop_new();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bench capture");
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0 ||
      !wait_until(loop_, [&] { return pa_context_get_state(context_) == PA_CONTEXT_READY; })) {
    return false;
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate),
                            static_cast<std::uint8_t>(channels)};
  // Only the last field, the fragment size, is set: 2 ms, which is 96 frames or 768 bytes for
  // stereo at 48000 Hz. Small reads give many anchors.
  const pa_buffer_attr attr{kUnset, kUnset, kUnset, kUnset,
                            static_cast<std::uint32_t>(pa_usec_to_bytes(2000, &spec))};
  pa_threaded_mainloop_lock(loop_);
  stream_ = pa_stream_new(context_, "bench capture", &spec, nullptr);
  pa_stream_set_read_callback(stream_, on_read, this);
  // on_read depends on the timing flags: the library refreshes its timing data by itself and
  // interpolates between updates. The last flag asks for a source latency that suits the fragment
  // size.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
  const bool connected = pa_stream_connect_record(stream_, source.c_str(), &attr, flags) == 0;
  pa_threaded_mainloop_unlock(loop_);
  return connected &&
         wait_until(loop_, [&] { return pa_stream_get_state(stream_) == PA_STREAM_READY; });
}

// The latency the library tells at a read is that of the read's first
// frame: how long ago it was captured, negative for a monitor's frame that
// has yet to play.
void TimedCapture::on_read(pa_stream* stream, std::size_t, void* self) {
  auto* c = static_cast<TimedCapture*>(self);
  const std::size_t frame_bytes = sizeof(float) * static_cast<std::size_t>(c->channels_);
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    pa_usec_t usec = 0;
    int negative = 0;
    // This fails until timing data has arrived; such frames are kept without an anchor and dated
    // from neighbouring ones.
    const bool timed = pa_stream_get_latency(stream, &usec, &negative) == 0;
    const double latency = static_cast<double>(usec) * 1e-6 * (negative != 0 ? -1 : 1);
    const std::lock_guard<std::mutex> hold(c->lock_);
    // Taken before the samples are appended, so the size is the index of this read's first frame.
    // A latency of -0.020 s at clock 100.000 gives 100.020.
    if (timed) c->anchors_.emplace_back(c->samples_.size(), steady_now() - latency);
    const std::size_t frames = bytes / frame_bytes;
    const auto* samples = static_cast<const float*>(data);
    for (std::size_t f = 0; f < frames; ++f) {
      // Null data with a byte count is a hole in the recording; zeros fill it so that frame
      // indices keep step with time.
      c->samples_.push_back(data != nullptr ? samples[f * static_cast<std::size_t>(c->channels_)]
                                            : 0.0f);
    }
    pa_stream_drop(stream);
  }
}

// The median of the anchors' clock offsets about the frame.
double TimedCapture::time_of(std::size_t frame) const {
  // Finds the first anchor at or after the frame: the tiny second value sorts before any real
  // time. Anchors are already in order, as samples_ only grows.
  const auto at = std::lower_bound(anchors_.begin(), anchors_.end(), std::make_pair(frame, -1e300));
  const auto from = at - std::min(kAnchorSpan, at - anchors_.begin());
  const auto to = at + std::min(kAnchorSpan, anchors_.end() - at);
  // An offset is the time at which frame 0 would have played: at 48000 Hz, anchor (48000, 101.02)
  // gives 100.02, which puts frame 48480 at 101.03.
  std::vector<double> offsets;
  for (auto a = from; a != to; ++a)
    offsets.push_back(a->second - static_cast<double>(a->first) / rate_);
  if (offsets.empty()) return -1;
  std::nth_element(offsets.begin(),
                   offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2),
                   offsets.end());
  return offsets[offsets.size() / 2] + static_cast<double>(frame) / rate_;
}

// A sine's peak from the mean square of `width` frames from `frame`.
double TimedCapture::block_level(std::size_t frame, std::size_t width) const {
  double power = 0;
  for (std::size_t i = frame; i < frame + width; ++i) {
    power += static_cast<double>(samples_[i]) * samples_[i];
  }
  // A sine of peak 0.5 has a mean square of 0.125 and comes out as 0.5; a square wave of 0.25
  // comes out as about 0.354.
  return std::sqrt(2 * power / static_cast<double>(width));
}

double TimedCapture::first_below(double from, double level, double db) const {
  const std::lock_guard<std::mutex> hold(lock_);
  // `db` is a signed gain, so a fall is asked for with a negative value: -20 sets the bound at a
  // tenth of `level`.
  const double bound = level * std::pow(10.0, db / 20);
  const std::size_t width = static_cast<std::size_t>(rate_ / 1000);
  // Blocks lie on a fixed grid from frame 0, and an unfinished last one is left out. The result is
  // the time of a block's first frame.
  for (std::size_t f = 0; f + width <= samples_.size(); f += width) {
    const double t = time_of(f);
    if (t < from) continue;
    if (block_level(f, width) <= bound) return t;
  }
  return -1;
}

double TimedCapture::level_between(double from, double to) const {
  const std::lock_guard<std::mutex> hold(lock_);
  const std::size_t width = static_cast<std::size_t>(rate_ / 1000);
  std::vector<double> levels;
  for (std::size_t f = 0; f + width <= samples_.size(); f += width) {
    const double t = time_of(f);
    // A block is chosen by its start, so the last may run slightly past `to`. With none chosen the
    // result is 0.
    if (t < from || t > to) continue;
    levels.push_back(block_level(f, width));
  }
  if (levels.empty()) return 0;
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2),
                   levels.end());
  return levels[levels.size() / 2];
}

}  // namespace bench
