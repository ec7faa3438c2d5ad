// ALSA's default device, for a machine where no sound server runs. The
// device is opened once, at the rate it takes without resampling; a stream
// is a writer thread that keeps its buffer filled, and closing the stream
// stops the thread and the device.
//
// The device is driven without blocking: the thread waits in poll with a
// bound, so that a device that stops answering is noticed and a close
// never hangs.
//
// At idle the stream closes rather than pauses: a card without a server
// plays a new start at once (its buffer is the stream's own 50 ms), and
// with the device dropped and its writer thread stopped the idle costs no
// wake-ups.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "host/audio/backend.h"
#include "host/audio/realtime_priority.h"
#include "host/audio/steady.h"

namespace host::audio {

namespace {

constexpr const char* kDevice = "default";
constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kPreferredChannels = 2;
constexpr unsigned kPeriodMicroseconds = 10000;
constexpr unsigned kBufferMicroseconds = 50000;
constexpr int kWaitMilliseconds = 100;
// A device with no clock of its own (ALSA's null device, a file) takes every
// sample at once; the writer then keeps at most this much faster than the
// rate, so that it sleeps as with a real device. No sound card's clock is a
// per cent off its rate, so a real device never waits for this bound.
constexpr double kFastestClock = 1.01;
// A device may stand still for this long after its start: ALSA's pulse
// plug-in on a sound server whose sink plays out what it rendered before
// (up to 2 s) first takes a buffer or two and then waits. A card starts at
// once.
constexpr double kLongestStart = 2.5;

std::string alsa_error(const char* what, int code) {
  return std::string(what) + " (" + snd_strerror(code) + ")";
}

class AlsaBackend final : public Backend {
 public:
  ~AlsaBackend() override;
  Connect open(std::string& error);

  const StreamFormat& format() const override { return format_; }
  bool open_stream(SampleSource& source, std::string& error) override;
  void close_stream() override;
  bool stream_open() const override { return thread_.joinable(); }

 private:
  int configure();
  void run();
  bool write_some();
  double plays_at();
  double seconds_ahead_of_clock() const;

  snd_pcm_t* pcm_ = nullptr;
  StreamFormat format_;
  snd_pcm_uframes_t period_ = 0;
  snd_pcm_uframes_t buffer_ = 0;
  std::vector<float> samples_;
  SampleSource* source_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  double started_ = 0.0;  // when the buffer was last found full
  double opened_at_ = 0.0;
  std::uint64_t written_ = 0;  // frames written since
};

AlsaBackend::~AlsaBackend() {
  close_stream();
  if (pcm_ != nullptr) snd_pcm_close(pcm_);
}

Connect AlsaBackend::open(std::string& error) {
  int e = snd_pcm_open(&pcm_, kDevice, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (e < 0) {
    pcm_ = nullptr;
    error = alsa_error("ALSA's default device could not be opened", e);
    return Connect::DeviceFailed;
  }
  if ((e = configure()) < 0) {
    error = alsa_error("ALSA's default device takes no usable format", e);
    return Connect::DeviceFailed;
  }
  format_.system = "alsa";
  format_.output = kDevice;
  format_.description = snd_pcm_name(pcm_);
  samples_.resize(buffer_ * static_cast<std::size_t>(format_.channels));
  return Connect::Ready;
}

// Float samples at the device's own rate (its resampler off), nearest to
// 48000 Hz, in stereo where it has two channels; 10 ms periods in 50 ms.
int AlsaBackend::configure() {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kPreferredRate, channels = kPreferredChannels;
  unsigned period = kPeriodMicroseconds, buffer = kBufferMicroseconds;
  int e = snd_pcm_hw_params_any(pcm_, hw);
  if (e >= 0) e = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 0);
  if (e >= 0) e = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (e >= 0) e = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_FLOAT);
  if (e >= 0) e = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels);
  if (e >= 0) e = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr);
  if (e >= 0) e = snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &buffer, nullptr);
  if (e >= 0) e = snd_pcm_hw_params_set_period_time_near(pcm_, hw, &period, nullptr);
  if (e >= 0) e = snd_pcm_hw_params(pcm_, hw);
  if (e >= 0) e = snd_pcm_hw_params_get_period_size(hw, &period_, nullptr);
  if (e >= 0) e = snd_pcm_hw_params_get_buffer_size(hw, &buffer_);
  if (e < 0) return e;
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_sw_params_current(pcm_, sw);
  snd_pcm_sw_params_set_start_threshold(pcm_, sw, period_);
  snd_pcm_sw_params_set_avail_min(pcm_, sw, period_);
  if ((e = snd_pcm_sw_params(pcm_, sw)) < 0) return e;
  format_.rate = static_cast<int>(rate);
  format_.channels = static_cast<int>(channels);
  if (channels >= 2) {  // ALSA's order: front left, front right, ...
    format_.left = 0;
    format_.right = 1;
  }
  return 0;
}

bool AlsaBackend::open_stream(SampleSource& source, std::string& error) {
  if (stream_open()) return true;
  if (const int e = snd_pcm_prepare(pcm_); e < 0) {
    error = alsa_error("the sound device could not be started", e);
    return false;
  }
  source_ = &source;
  stopping_.store(false);
  started_ = opened_at_ = steady_now();
  written_ = 0;
  note_progress();
  thread_ = std::thread([this] { run(); });
  return true;
}

void AlsaBackend::close_stream() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  thread_.join();
  snd_pcm_drop(pcm_);
  source_ = nullptr;
}

void AlsaBackend::run() {
  raise_to_realtime();
  while (!stopping_.load(std::memory_order_relaxed) && !lost()) {
    const int ready = snd_pcm_wait(pcm_, kWaitMilliseconds);
    if (ready < 0 && snd_pcm_recover(pcm_, ready, 1) < 0) {
      mark_lost("the sound device stopped working");
      return;
    }
    if (steady_now() - opened_at_ < kLongestStart) note_progress();
    if (ready <= 0) continue;
    if (const double ahead = seconds_ahead_of_clock(); ahead > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(ahead, 0.1)));
    } else if (!write_some()) {
      return;
    }
  }
}

// How far the frames written since the buffer was last full run ahead of
// the fastest clock a device has, beyond one buffer: above zero only on a
// device without a clock.
double AlsaBackend::seconds_ahead_of_clock() const {
  const double due =
      (steady_now() - started_) * format_.rate * kFastestClock + static_cast<double>(buffer_);
  return (static_cast<double>(written_) - due) / format_.rate;
}

// Fills what room the buffer has, in whole periods; false once the device
// has gone.
bool AlsaBackend::write_some() {
  snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
  if (room < 0) {
    if (snd_pcm_recover(pcm_, static_cast<int>(room), 1) < 0) {
      mark_lost("the sound device stopped working");
      return false;
    }
    return true;
  }
  const auto periods = static_cast<snd_pcm_uframes_t>(room) / period_;
  const snd_pcm_uframes_t frames = std::min(periods * period_, buffer_);
  if (frames == 0) return true;
  source_->fill(samples_.data(), frames, plays_at());
  const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples_.data(), frames);
  if (written < 0 && snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0) {
    mark_lost("the sound device stopped working");
    return false;
  }
  if (written > 0) written_ += static_cast<std::uint64_t>(written);
  // A device that keeps time leaves its buffer full after a write: the
  // clock's bound counts from there, so it never holds such a device back,
  // whatever it took at its start or after an underrun.
  if (snd_pcm_avail_update(pcm_) < static_cast<snd_pcm_sframes_t>(period_)) {
    started_ = steady_now();
    written_ = 0;
  }
  // The device took the frames: its position moves.
  note_progress();
  return true;
}

// The frames still to play before one written now: its time to the output.
double AlsaBackend::plays_at() {
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(pcm_, &delay) < 0) return std::numeric_limits<double>::quiet_NaN();
  return steady_now() + static_cast<double>(delay) / format_.rate;
}

}  // namespace

Connect open_alsa(const ConnectOptions& options, std::unique_ptr<Backend>& backend,
                  std::string& error) {
  if (!options.output.empty()) {
    error = "The sound output '" + options.output + "' was not found.";
    return Connect::NoSuchOutput;
  }
  auto alsa = std::make_unique<AlsaBackend>();
  const Connect result = alsa->open(error);
  if (result == Connect::Ready) backend = std::move(alsa);
  return result;
}

}  // namespace host::audio
