#include "host/audio/audio_output.h"

#include <portaudio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "host/audio/quiet_libraries.h"
#include "host/audio/spsc_queue.h"
#include "host/audio/stamp_mapper.h"
#include "host/audio/tone_renderer.h"

namespace host {

namespace {

constexpr double kLatency = 0.050;  // machine time to the converter
// The stream's own buffering. Through ALSA's pulse plugin this gives
// periods of 10 ms in a buffer of three (the plugin's least), and the
// server adds one period of its own: a sample is rendered about 40 ms before
// it sounds, which leaves the host 10 ms of the latency to hand a change
// over. Longer periods would cost fewer wake-ups but leave the host no time.
constexpr double kSuggestedLatency = 0.020;
constexpr int kCallbacksPerSecond = 100;  // one a period
constexpr double kTrailingSilence = 0.050;
constexpr int kRates[] = {96000, 48000, 44100};

double seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
double steady_now() {
  return seconds(std::chrono::steady_clock::now());
}
double clock_now(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The clock on which PortAudio gives a callback's times. It is looked at in
// every callback rather than assumed: the ALSA host of some builds uses the
// wall clock (CLOCK_REALTIME), others the monotonic clock.
enum class StreamClock { Unknown, Monotonic, Realtime, Other };

const char* clock_name(StreamClock c) {
  switch (c) {
    case StreamClock::Monotonic:
      return "monotonic";
    case StreamClock::Realtime:
      return "realtime";
    case StreamClock::Other:
      return "other";
    default:
      return "unknown";
  }
}

}  // namespace

struct AudioOutput::Device {
  Device(int rate, int channel_count, std::chrono::steady_clock::time_point machine_epoch)
      : sample_rate(rate),
        channels(channel_count),
        epoch(machine_epoch),
        renderer(rate),
        mapper(rate, seconds(machine_epoch), kLatency) {}

  int fill(float* out, unsigned long count, const PaStreamCallbackTimeInfo& info);
  double plays_at(const PaStreamCallbackTimeInfo& info, double steady);
  void render(float* out, unsigned long count);
  void publish();
  void note_timing(double entered, bool settled);
  // Starts the stream; the callback begins its mapping afresh.
  PaError start();
  void take_changes();
  // Program thread: moves what it can of the backlog into the queue.
  void flush_backlog();

  PaStream* stream = nullptr;
  int sample_rate;
  int channels;
  std::chrono::steady_clock::time_point epoch;  // machine time 0
  double device_latency = kSuggestedLatency;
  // The frames that a start renders at once to fill the buffer, before the
  // device plays: their callbacks' times are not yet the device's.
  std::int64_t prefill = 0;
  int starts = 0;  // the program thread's

  // Shared by the two threads.
  audio::SpscQueue<machine::SpeakerChange, 1024> queue;
  std::atomic<bool> quiet{true};
  std::atomic<bool> started{false};  // set before each start, taken by the callback
  std::atomic<long> held_late{0};
  std::atomic<long> held_delay_us{0};
  std::atomic<long> late{0};
  std::atomic<long> ahead_us{0};
  std::atomic<long> busy_ns{0};
  std::atomic<StreamClock> clock{StreamClock::Unknown};

  // The callback's own.
  audio::ToneRenderer renderer;
  audio::StampMapper mapper;
  std::int64_t frames = 0;
  std::int64_t since_start = 0;

  // The program thread's own: changes the full queue could not take yet.
  std::vector<machine::SpeakerChange> backlog;
};

// What the two threads share never takes a lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<long>::is_always_lock_free &&
              std::atomic<StreamClock>::is_always_lock_free);

namespace {

int stream_callback(const void*, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo* info, PaStreamCallbackFlags, void* device) {
  return static_cast<AudioOutput::Device*>(device)->fill(static_cast<float*>(output), frames,
                                                         *info);
}

}  // namespace

int AudioOutput::Device::fill(float* out, unsigned long count,
                              const PaStreamCallbackTimeInfo& info) {
  const double entered = steady_now();
  if (started.exchange(false, std::memory_order_acquire)) {
    since_start = 0;
    mapper.restart();
  }
  // Changes made meanwhile wait in the queue for the first callback that
  // knows when its frames play.
  const bool settled = since_start >= prefill;
  if (settled) {
    mapper.observe(frames, plays_at(info, entered));
    take_changes();
  }
  render(out, count);
  frames += static_cast<std::int64_t>(count);
  since_start += static_cast<std::int64_t>(count);
  publish();
  note_timing(entered, settled);
  return paContinue;
}

void AudioOutput::Device::render(float* out, unsigned long count) {
  float mono[256];
  for (unsigned long done = 0; done < count;) {
    const unsigned long n = std::min<unsigned long>(std::size(mono), count - done);
    renderer.render(mono, n);
    for (unsigned long i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) *out++ = mono[i];
    }
    done += n;
  }
}

void AudioOutput::Device::publish() {
  late.store(mapper.late_changes(), std::memory_order_relaxed);
  held_late.store(mapper.held_late(), std::memory_order_relaxed);
  held_delay_us.store(std::lround(mapper.held_delay() * 1e6), std::memory_order_relaxed);
  quiet.store(renderer.quiet() && queue.empty(), std::memory_order_release);
}

// Only this thread writes the two figures, so a load and a store do. How far
// ahead a callback renders is taken past the first second and only once the
// stream knows when its frames play.
void AudioOutput::Device::note_timing(double entered, bool settled) {
  if (settled && frames > sample_rate) {
    const auto us = std::lround((mapper.plays_at(frames) - entered) * 1e6);
    if (us > ahead_us.load(std::memory_order_relaxed)) {
      ahead_us.store(us, std::memory_order_relaxed);
    }
  }
  const auto ns = std::lround((steady_now() - entered) * 1e9);
  busy_ns.store(busy_ns.load(std::memory_order_relaxed) + ns, std::memory_order_relaxed);
}

// When the buffer's first frame reaches the converter, on the steady clock;
// `steady` is the steady time now.
double AudioOutput::Device::plays_at(const PaStreamCallbackTimeInfo& info, double steady) {
  const double ahead = info.outputBufferDacTime - info.currentTime;
  if (!(ahead > 0.0 && ahead < 1.0)) return steady + device_latency;  // not known yet
  const double monotonic = clock_now(CLOCK_MONOTONIC);
  const double wall = clock_now(CLOCK_REALTIME);
  StreamClock kind = StreamClock::Other;
  double offset = 0.0;
  if (std::fabs(info.currentTime - monotonic) < 0.5) {
    kind = StreamClock::Monotonic;
    offset = steady - monotonic;
  } else if (std::fabs(info.currentTime - wall) < 0.5) {
    kind = StreamClock::Realtime;
    offset = steady - wall;
  }
  clock.store(kind, std::memory_order_relaxed);
  if (kind == StreamClock::Other) return steady + ahead;
  return info.outputBufferDacTime + offset;
}

void AudioOutput::Device::take_changes() {
  machine::SpeakerChange c;
  while (!renderer.full() && queue.pop(c)) {
    const std::int64_t at = mapper.place(c.at, c.sounding, renderer.position());
    renderer.push(audio::ToneChange{at, c.sounding, c.divisor});
  }
}

namespace {

// The first of the rates that the device takes, in mono or else in stereo;
// 0 when it takes none. Sets the channel count in `params`.
int choose_rate(PaStreamParameters& params, int max_channels) {
  for (int rate : kRates) {
    for (int channels = 1; channels <= std::min(2, max_channels); ++channels) {
      params.channelCount = channels;
      if (Pa_IsFormatSupported(nullptr, &params, rate) == paFormatIsSupported) return rate;
    }
  }
  return 0;
}

// Opens and starts the stream of 10 ms buffers; closes it again on failure.
PaError start_stream(AudioOutput::Device& device, const PaStreamParameters& params) {
  const int rate = device.sample_rate;
  PaError e = Pa_OpenStream(&device.stream, nullptr, &params, rate,
                            static_cast<unsigned long>(rate / kCallbacksPerSecond), paClipOff,
                            stream_callback, &device);
  if (e != paNoError) return e;
  device.device_latency = Pa_GetStreamInfo(device.stream)->outputLatency;
  device.prefill = std::llround(device.device_latency * rate) + rate / kCallbacksPerSecond;
  e = device.start();
  if (e != paNoError) Pa_CloseStream(device.stream);
  return e;
}

std::string refusal(std::string sentence) {
  Pa_Terminate();
  return sentence;
}

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(std::chrono::steady_clock::time_point machine_epoch,
                                               std::string& error, double idle_stop) {
  audio::quiet_sound_libraries();
  if (Pa_Initialize() != paNoError) {
    error = refusal("The sound system could not be started.");
    return nullptr;
  }
  const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
  const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
  if (info == nullptr || info->maxOutputChannels < 1) {
    error = refusal("No sound output device was found.");
    return nullptr;
  }
  PaStreamParameters params{index, 1, paFloat32, kSuggestedLatency, nullptr};
  const int rate = choose_rate(params, info->maxOutputChannels);
  if (rate == 0) {
    error = refusal("The sound output device takes none of the rates 96000, 48000 and 44100 Hz.");
    return nullptr;
  }
  auto device = std::make_unique<Device>(rate, params.channelCount, machine_epoch);
  if (const PaError e = start_stream(*device, params); e != paNoError) {
    error = refusal(std::string("The sound output device could not be opened (") +
                    Pa_GetErrorText(e) + ").");
    return nullptr;
  }
  return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(device), idle_stop));
}

AudioOutput::AudioOutput(std::unique_ptr<Device> device, double idle_stop)
    : device_(std::move(device)), idle_stop_(idle_stop), last_activity_(steady_now()) {}

AudioOutput::~AudioOutput() {
  finish();
}

void AudioOutput::follow(const machine::Machine& machine) {
  if (finished_) return;
  follower_.follow(machine.speaker_changes(),
                   [this](const machine::SpeakerChange& change) { send(change); });
  stop_if_idle();
}

void AudioOutput::stay_ready() {
  if (finished_) return;
  last_activity_ = steady_now();
  start_if_stopped();
}

// A start that fails (the device has gone) is tried again a second later:
// until then the changes wait in the queue, and a late start counts them.
void AudioOutput::start_if_stopped() {
  const double now = steady_now();
  if (running_ || now < next_try_) return;
  if (device_->start() != paNoError) {
    next_try_ = now + 1.0;
    return;
  }
  running_ = true;
}

// Quiet in the callback and no change or key for `idle_stop_`: the change
// last handed over has long been rendered, so the stream stops in silence.
void AudioOutput::stop_if_idle() {
  if (!running_ || steady_now() - last_activity_ < idle_stop_) return;
  if (!device_->backlog.empty() || !device_->quiet.load(std::memory_order_acquire)) return;
  if (Pa_StopStream(device_->stream) == paNoError) running_ = false;
}

PaError AudioOutput::Device::start() {
  started.store(true, std::memory_order_release);
  const PaError e = Pa_StartStream(stream);
  if (e == paNoError) ++starts;
  return e;
}

void AudioOutput::Device::flush_backlog() {
  std::size_t taken = 0;
  while (taken < backlog.size() && queue.push(backlog[taken])) ++taken;
  backlog.erase(backlog.begin(), backlog.begin() + static_cast<std::ptrdiff_t>(taken));
}

void AudioOutput::send(const machine::SpeakerChange& change) {
  last_sent_ = change;
  last_activity_ = steady_now();
  start_if_stopped();
  device_->flush_backlog();
  if (!device_->backlog.empty() || !device_->queue.push(change)) device_->backlog.push_back(change);
}

void AudioOutput::finish() {
  if (finished_) return;
  finished_ = true;
  if (last_sent_.sounding) {  // the program left the speaker on: it stops now
    send({machine::cycles_in(std::chrono::steady_clock::now() - device_->epoch), false, 0});
  }
  const double tail = seconds(device_->epoch) +
                      static_cast<double>(last_sent_.at) / audio::kTimerHz + kLatency +
                      audio::kRampSeconds + kTrailingSilence;
  const double give_up = std::max(tail, steady_now()) + 1.0;
  // Sleeps until the tail has played, then looks once a callback for quiet;
  // a backlog is handed over once a callback too.
  while (running_ && steady_now() < give_up) {
    device_->flush_backlog();
    const double now = steady_now();
    if (now >= tail && device_->quiet.load(std::memory_order_acquire)) break;
    const double period = 1.0 / kCallbacksPerSecond;
    const double wait = device_->backlog.empty() && now < tail ? tail - now : period;
    std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  if (running_) Pa_StopStream(device_->stream);
  Pa_CloseStream(device_->stream);
  Pa_Terminate();
}

AudioOutput::Report AudioOutput::report() const {
  return Report{device_->sample_rate,
                device_->channels,
                kLatency,
                device_->device_latency,
                device_->late.load(std::memory_order_relaxed),
                device_->starts,
                device_->held_late.load(std::memory_order_relaxed),
                static_cast<double>(device_->held_delay_us.load(std::memory_order_relaxed)) * 1e-6,
                clock_name(device_->clock.load(std::memory_order_relaxed)),
                static_cast<double>(device_->ahead_us.load(std::memory_order_relaxed)) * 1e-6,
                static_cast<double>(device_->busy_ns.load(std::memory_order_relaxed)) * 1e-9};
}

}  // namespace host
