/*
 * Records one channel of a PulseAudio source into a growing vector of floats. start() connects,
 * waits for the context and then for the stream; from there the read callback appends samples on
 * the main loop's own thread until stop() detaches it and takes them. The loop's lock guards the
 * samples and the library's objects, so the calling thread takes it before using them once the
 * loop runs.
 */
#include "host/audio/monitor_capture.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <thread>

#include "host/audio/backend.h"
#include "host/audio/steady.h"

namespace host::audio {

namespace {

constexpr const char* kClientName = "quorvantelidaskope sound check";
// In microseconds, so 10 ms a fragment: at 48000 Hz with two float channels that is 480 frames, or
// 3840 bytes.
constexpr pa_usec_t kFragment = 10000;

}  // namespace

struct MonitorCapture::Impl {
  pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  int channels = 1;
  int channel = 0;
  std::vector<float> samples;  // the main loop's while recording

  ~Impl();
  bool wait_for(pa_context_state_t want, pa_stream_state_t want_stream, double timeout);
  static void on_read(pa_stream* s, std::size_t bytes, void* self);
};

MonitorCapture::Impl::~Impl() {
  if (loop == nullptr) return;
  pa_threaded_mainloop_lock(loop);
  if (stream != nullptr) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  if (context != nullptr) pa_context_disconnect(context);
  pa_threaded_mainloop_unlock(loop);
  // Stopping joins the loop's thread, which may need the lock to finish, so the lock is released
  // first.
  pa_threaded_mainloop_stop(loop);
  if (context != nullptr) pa_context_unref(context);
  pa_threaded_mainloop_free(loop);
}

// Looks every few milliseconds, up to `timeout`: a tool's start, not a
// program's, so a short poll is simpler than a wake-up channel.
bool MonitorCapture::Impl::wait_for(pa_context_state_t want, pa_stream_state_t want_stream,
                                    double timeout) {
  const double deadline = steady_now() + timeout;
  while (steady_now() < deadline) {
    pa_threaded_mainloop_lock(loop);
    const pa_context_state_t c = pa_context_get_state(context);
    // Before a stream exists its wanted state stands in for the real one, so the same wait serves
    // the context alone.
    const pa_stream_state_t s = stream != nullptr ? pa_stream_get_state(stream) : want_stream;
    pa_threaded_mainloop_unlock(loop);
    // A broken state ends the wait early; one not yet connected counts as broken too, so the
    // connect call must come first.
    if (!PA_CONTEXT_IS_GOOD(c) || !PA_STREAM_IS_GOOD(s)) return false;
    if (c == want && s == want_stream) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

void MonitorCapture::Impl::on_read(pa_stream* s, std::size_t, void* self) {
  auto* impl = static_cast<Impl*>(self);
  const void* data = nullptr;
  std::size_t bytes = 0;
  // Null data with a nonzero size is a hole and must still be dropped; a size of zero means an
  // empty buffer, with nothing to drop.
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
    const std::size_t frames = bytes / (sizeof(float) * static_cast<std::size_t>(impl->channels));
    for (std::size_t i = 0; i < frames; ++i) {
      float v = 0.0f;  // a hole in the recording reads as silence
      if (data != nullptr) {
        // Samples are interleaved: frame 3 of channel 1 in a two-channel stream lies at (3 * 2 +
        // 1) * 4 = 28 bytes.
        std::memcpy(&v,
                    static_cast<const char*>(data) + (i * static_cast<std::size_t>(impl->channels) +
                                                      static_cast<std::size_t>(impl->channel)) *
                                                         sizeof(float),
                    sizeof v);
      }
      impl->samples.push_back(v);
    }
    pa_stream_drop(s);
  }
}

MonitorCapture::MonitorCapture() : impl_(std::make_unique<Impl>()) {}
MonitorCapture::~MonitorCapture() = default;

bool MonitorCapture::start(const std::string& source, int rate, int channels, int channel,
                           std::string& error) {
  Impl& m = *impl_;
  m.channels = channels;
  m.channel = channel;
  m.context = pa_context_new(pa_threaded_mainloop_get_api(m.loop), kClientName);
  if (m.context == nullptr ||
      pa_context_connect(m.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(m.loop) < 0 ||
      !m.wait_for(PA_CONTEXT_READY, PA_STREAM_READY, kAnswerSeconds)) {
    error = "the sound server did not answer";
    return false;
  }
  pa_threaded_mainloop_lock(m.loop);
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(rate),
                            static_cast<std::uint8_t>(channels)};
  m.stream = pa_stream_new(m.context, "sound check", &spec, nullptr);
  if (m.stream != nullptr) {
    pa_stream_set_read_callback(m.stream, Impl::on_read, &m);
    const std::uint32_t unset = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attr{unset, unset, unset, unset,
                              static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec))};
    if (pa_stream_connect_record(m.stream, source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
      pa_stream_unref(m.stream);
      // Cleared so that the test below reports the failure and the destructor does not disconnect
      // a stream that never connected.
      m.stream = nullptr;
    }
  }
  // The loop's thread needs the lock to bring the stream to ready, so it is released before the
  // wait.
  pa_threaded_mainloop_unlock(m.loop);
  if (m.stream == nullptr || !m.wait_for(PA_CONTEXT_READY, PA_STREAM_READY, kAnswerSeconds)) {
    error = "its monitor '" + source + "' could not be recorded";
    return false;
  }
  return true;
}

std::vector<float> MonitorCapture::stop() {
  Impl& m = *impl_;
  pa_threaded_mainloop_lock(m.loop);
  if (m.stream != nullptr) {
    // With the callback detached under the lock, nothing appends to the samples while they are
    // moved out.
    pa_stream_set_read_callback(m.stream, nullptr, nullptr);
    pa_stream_disconnect(m.stream);
    pa_stream_unref(m.stream);
    m.stream = nullptr;
  }
  std::vector<float> out = std::move(m.samples);
  pa_threaded_mainloop_unlock(m.loop);
  return out;
}

}  // namespace host::audio
