// The reference that the program's sound path is measured against: the
// least that a native client of the sound server does to play a tone. It
// uses the library's threaded main loop, opens one stream on the default
// output at that output's own rate and channel count in 32-bit floats,
// asks for a target length of 50 ms and a minimum request of 10 ms with
// the latency adjusted to them, and fills each request with a square wave
// in the loop's thread. The main thread sleeps while the tone plays.
//
// Usage: tone_client SECONDS [HZ]
// On the first request it writes one line on standard output: the format
// and the buffer that the server granted.

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr pa_usec_t kTargetLength = 50000;
constexpr pa_usec_t kMinimumRequest = 10000;
constexpr float kAmplitude = 0.25f;

struct Client {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_sample_spec spec{};
  pa_channel_map map{};
  std::string sink;
  bool sink_known = false;
  double hz = 1000;
  double phase = 0;  // of the square wave, in periods
  bool first = true;
};

void on_context_state(pa_context*, void* c) {
  pa_threaded_mainloop_signal(static_cast<Client*>(c)->loop, 0);
}

void on_sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* c = static_cast<Client*>(data);
  if (eol == 0 && info != nullptr) {
    c->spec = {PA_SAMPLE_FLOAT32NE, info->sample_spec.rate, info->sample_spec.channels};
    c->map = info->channel_map;
    return;
  }
  c->sink_known = true;
  pa_threaded_mainloop_signal(c->loop, 0);
}

void on_server_info(pa_context* context, const pa_server_info* info, void* data) {
  auto* c = static_cast<Client*>(data);
  c->sink = info != nullptr && info->default_sink_name != nullptr ? info->default_sink_name : "";
  pa_operation_unref(pa_context_get_sink_info_by_name(context, c->sink.c_str(), on_sink_info, c));
}

void announce(const Client& c) {
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(c.stream);
  std::printf(
      "native client: %u Hz, %u channel(s), target length %.1f ms, minimum request %.1f ms\n",
      c.spec.rate, c.spec.channels,
      static_cast<double>(pa_bytes_to_usec(attr->tlength, &c.spec)) / 1000.0,
      static_cast<double>(pa_bytes_to_usec(attr->minreq, &c.spec)) / 1000.0);
  std::fflush(stdout);
}

void fill(Client& c, float* out, std::size_t frames) {
  const double step = c.hz / c.spec.rate;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = c.phase < 0.5 ? kAmplitude : -kAmplitude;
    for (unsigned ch = 0; ch < c.spec.channels; ++ch) *out++ = v;
    c.phase += step;
    if (c.phase >= 1.0) c.phase -= 1.0;
  }
}

// Fills what the server asks for straight into its buffer.
void on_write(pa_stream* stream, std::size_t bytes, void* data) {
  auto* c = static_cast<Client*>(data);
  if (c->first) announce(*c);
  c->first = false;
  const std::size_t frame = pa_frame_size(&c->spec);
  while (bytes >= frame) {
    void* buffer = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &buffer, &size) < 0 || buffer == nullptr) return;
    const std::size_t frames = std::min(size, bytes) / frame;
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    fill(*c, static_cast<float*>(buffer), frames);
    pa_stream_write(stream, buffer, frames * frame, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * frame;
  }
}

bool connect(Client& c) {
  c.context = pa_context_new(pa_threaded_mainloop_get_api(c.loop), "bench tone client");
  pa_context_set_state_callback(c.context, on_context_state, &c);
  if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(c.context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(c.loop);
  }
  pa_operation_unref(pa_context_get_server_info(c.context, on_server_info, &c));
  while (!c.sink_known) pa_threaded_mainloop_wait(c.loop);
  return c.spec.rate != 0;
}

bool open_stream(Client& c) {
  c.stream = pa_stream_new(c.context, "tone", &c.spec, &c.map);
  if (c.stream == nullptr) return false;
  pa_stream_set_write_callback(c.stream, on_write, &c);
  const auto unset = static_cast<std::uint32_t>(-1);
  const pa_buffer_attr attr{
      unset, static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLength, &c.spec)), unset,
      static_cast<std::uint32_t>(pa_usec_to_bytes(kMinimumRequest, &c.spec)), unset};
  return pa_stream_connect_playback(c.stream, c.sink.c_str(), &attr, PA_STREAM_ADJUST_LATENCY,
                                    nullptr, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fputs("usage: tone_client SECONDS [HZ]\n", stderr), 2;
  Client c;
  if (argc > 2) c.hz = std::atof(argv[2]);
  c.loop = pa_threaded_mainloop_new();
  pa_threaded_mainloop_lock(c.loop);
  pa_threaded_mainloop_start(c.loop);
  const bool ok = connect(c) && open_stream(c);
  pa_threaded_mainloop_unlock(c.loop);
  if (!ok) return std::fputs("tone_client: no sound server or output\n", stderr), 1;
  std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[1])));
  pa_threaded_mainloop_lock(c.loop);
  pa_stream_disconnect(c.stream);
  pa_stream_unref(c.stream);
  pa_context_disconnect(c.context);
  pa_context_unref(c.context);
  pa_threaded_mainloop_unlock(c.loop);
  pa_threaded_mainloop_stop(c.loop);
  pa_threaded_mainloop_free(c.loop);
  return 0;
}
