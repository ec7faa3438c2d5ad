#include "host/audio/audio_output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "host/audio/backend.h"
#include "host/audio/feeder.h"
#include "host/audio/quiet_libraries.h"
#include "host/audio/steady.h"

namespace host {

namespace {

// A stream whose position stands still for this long past its latency has
// lost its output.
constexpr double kStallMargin = 1.0;
// The end waits at most this long for the last ramp to play.
constexpr double kEndLimit = 1.0;
// Changes kept for a stream that takes over: more than are sent within the
// latency and the pacer's step ahead.
constexpr std::size_t kRecentChanges = 8;

// Whether a command of that name is on PATH, as the shell would find it.
bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? std::string() : path;
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = end == start ? "." : dirs.substr(start, end - start);
    candidate += '/';
    candidate += tool;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A command the listener can run to look, or, where it is not installed,
// the package that brings it.
std::string look_with(const std::string& command, const std::string& package) {
  const std::string tool = command.substr(0, command.find(' '));
  if (on_path(tool)) return "'" + command + "'";
  return "'" + command + "', from the package " + package + ",";
}

// Says what is missing and where to look: the desktop's server (at the
// address the environment names, if it names one), or a card.
std::string no_output(const std::string& alsa_error) {
  const std::string address = audio::named_server_address();
  const std::string no_server =
      address.empty()
          ? "no sound server (PulseAudio or PipeWire) is running"
          : "no sound server answers at '" + address + "' (the address in PULSE_SERVER)";
  return "No sound output was found: " + no_server + ", and " + alsa_error +
         "; start the sound server (" + look_with("pactl info", "pulseaudio-utils") +
         " shows whether one answers) or check that " + look_with("aplay -l", "alsa-utils") +
         " lists a sound card.";
}

// Connects to the server, or to ALSA where no server answers at all.
audio::Connect connect(const AudioOptions& options, std::unique_ptr<audio::Backend>& backend,
                       std::string& error) {
  const audio::ConnectOptions connect{options.output, audio::kAnswerSeconds, options.interrupt_fd,
                                      options.interrupted, ""};
  const audio::Connect pulse = audio::connect_pulse(connect, backend, error);
  if (pulse != audio::Connect::NoServer) return pulse;
  std::string alsa_error;
  const audio::Connect alsa = audio::open_alsa(connect, backend, alsa_error);
  if (alsa != audio::Connect::Ready) {
    error = options.output.empty() ? no_output(alsa_error) : alsa_error;
  }
  return alsa;
}

// The channels that carry the tone; an ear that the output lacks gets none.
unsigned channel_mask(Ear ear, const audio::StreamFormat& format) {
  const int channel = ear == Ear::Left ? format.left : format.right;
  if (ear == Ear::Both) return ~0u;
  return channel < 0 ? 0u : 1u << channel;
}

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(const AudioOptions& options, Clock::time_point epoch,
                                               std::string& error) {
  audio::quiet_sound_libraries();
  std::unique_ptr<audio::Backend> backend;
  const audio::Connect result = connect(options, backend, error);
  if (result == audio::Connect::Interrupted) error.clear();
  if (result != audio::Connect::Ready) return nullptr;
  return on_backend(std::move(backend), options, epoch);
}

std::unique_ptr<AudioOutput> AudioOutput::on_backend(std::unique_ptr<audio::Backend> backend,
                                                     const AudioOptions& options,
                                                     Clock::time_point epoch) {
  return std::unique_ptr<AudioOutput>(new AudioOutput(std::move(backend), options, epoch));
}

AudioOutput::AudioOutput(std::unique_ptr<audio::Backend> backend, const AudioOptions& options,
                         Clock::time_point epoch)
    : backend_(std::move(backend)),
      options_(options),
      epoch_(audio::steady_seconds(epoch)),
      idle_stop_(options.idle_stop),
      last_activity_(audio::steady_now()) {
  make_feeder();
}

// A feeder for the output's format as it is now.
void AudioOutput::make_feeder() {
  if (feeder_) retire_figures(*feeder_);
  feeder_ = new_feeder(*backend_);
  feeder_format_ = backend_->format();
}

std::unique_ptr<audio::Feeder> AudioOutput::new_feeder(const audio::Backend& backend) const {
  const audio::StreamFormat& f = backend.format();
  return std::make_unique<audio::Feeder>(f.rate, f.channels, epoch_, kLatency, options_.peak,
                                         channel_mask(options_.ear, f), backend.writes_over());
}

// The figures of a feeder that goes, kept for the report.
void AudioOutput::retire_figures(const audio::Feeder& feeder) {
  retired_.late_changes += feeder.late_changes();
  retired_.held_late += feeder.held_late();
  retired_.held_delay = std::max(retired_.held_delay, feeder.held_delay());
  retired_.render_ahead = std::max(retired_.render_ahead, feeder.render_ahead());
  retired_.callback_seconds += feeder.callback_seconds();
}

AudioOutput::~AudioOutput() {
  finish();
}

void AudioOutput::follow(const machine::Machine& machine) {
  if (finished_) return;
  // First, so that after a hand-over the changes go to the new stream.
  follow_moves();
  bool sent = false;
  follower_.follow(machine.speaker_changes(), [&](const machine::SpeakerChange& change) {
    send(change);
    sent = true;
  });
  feeder_->flush_backlog();
  if (sent || !feeder_->all_taken()) backend_->take_now(kChangeLead);
  close_if_idle();
}

// True when the server moved the stream since the last look.
bool AudioOutput::note_moves() {
  const int moves = backend_->moves();
  if (moves == moves_seen_) return false;
  moves_seen_ = moves;
  ++changes_;
  return true;
}

bool AudioOutput::take_output_change() {
  note_moves();
  if (changes_ == changes_taken_) return false;
  changes_taken_ = changes_;
  return true;
}

void AudioOutput::pump() {
  feeder_->flush_backlog();
}

void AudioOutput::stay_ready() {
  if (finished_) return;
  last_activity_ = audio::steady_now();
  open_if_closed();
}

void AudioOutput::send(const machine::SpeakerChange& change) {
  last_activity_ = audio::steady_now();
  open_if_closed();
  feeder_->send({change, false});
  if (successor_) successor_->changes.push_back(change);
  if (recent_.size() == kRecentChanges) recent_.erase(recent_.begin());
  recent_.push_back(change);
}

// The output as its name or the default gives it now: one made again at
// another rate, or another default, gets a stream at its own format; the
// paused stream plays on where it is still on that output at that format.
void AudioOutput::open_if_closed() {
  if (stream_running() || !open_failure_.empty()) return;
  if (starts_ > 0 && !backend_->find_output_again(open_failure_)) return;
  if (backend_->stream_paused()) {
    feeder_->resume();
    if (backend_->resume_stream()) {
      ++starts_;
      return;
    }
    backend_->close_stream();
  }
  const audio::StreamFormat& f = backend_->format();
  if (f.rate != feeder_format_.rate || f.channels != feeder_format_.channels ||
      f.left != feeder_format_.left || f.right != feeder_format_.right) {
    make_feeder();
  }
  feeder_->restart();
  if (backend_->open_stream(*feeder_, open_failure_)) {
    ++starts_;
  } else if (open_failure_.empty()) {
    open_failure_ = "the sound stream could not be opened";
  }
}

// Quiet and no change or key for the idle time, and the last sound the
// stream queued has played: the stream pauses in silence, not over a tone
// still in its queue, or closes where the back end cannot pause it.
void AudioOutput::close_if_idle() {
  const double now = audio::steady_now();
  if (!stream_running() || now - last_activity_ < idle_stop_) return;
  if (!feeder_->quiet() || now < feeder_->sound_ends_at()) return;
  successor_.reset();
  close_predecessor(true);
  if (!backend_->pause_stream()) backend_->close_stream();
}

bool AudioOutput::stream_running() const {
  return backend_->stream_open() && !backend_->stream_paused();
}

bool AudioOutput::lost() const {
  return backend_->lost() || !open_failure_.empty() ||
         (stream_running() &&
          backend_->seconds_stalled() > feeder_->stream_latency() + kStallMargin);
}

bool AudioOutput::wait_until_playing() {
  stay_ready();
  const double give_up = audio::steady_now() + 3.0;
  while (!playing() && !lost() && audio::steady_now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return playing() && !lost();
}

bool AudioOutput::playing() const {
  return stream_running() && feeder_->stream_latency() != 0;
}

void AudioOutput::check() const {
  if (!lost()) return;
  std::string reason = backend_->lost() ? backend_->lost_reason() : open_failure_;
  if (reason.empty()) reason = "the sound stream stopped playing";
  throw machine::HostFailure{"The sound output was lost: " + reason + "."};
}

void AudioOutput::finish() {
  if (finished_) return;
  finished_ = true;
  successor_.reset();
  close_predecessor(true);
  if (stream_running() && !lost()) {
    if (backend_->end_now(kSilenceLead)) {
      // The ramp plays, and the stream closes on silence.
      const double ramp_played = kSilenceLead + kEndRampSeconds + 0.010;
      std::this_thread::sleep_for(std::chrono::duration<double>(ramp_played));
    } else if (!feeder_->quiet()) {
      feeder_->send({machine::SpeakerChange{}, true});
      wait_for_quiet();
    }
  }
  backend_->close_stream();
}

// Where the back end can write over what its stream holds, the ramp starts
// a moment from now; elsewhere it waits behind the queue.
void AudioOutput::silence_now() {
  if (finished_ || !stream_running() || lost()) return;
  if (!backend_->end_now(kSilenceLead) && !feeder_->quiet()) {
    feeder_->send({machine::SpeakerChange{}, true});
  }
  // What was sent is void: a stream that takes over starts from silence.
  const machine::SpeakerChange off{machine_time_playing_at(audio::steady_now() + kSilenceLead)};
  recent_.assign(1, off);
  if (successor_) successor_->changes.assign(1, off);
}

// Until the last ramp has been rendered and then played: the rendered
// samples stay in the output's buffer for the stream's latency.
void AudioOutput::wait_for_quiet() {
  const double give_up = audio::steady_now() + kEndLimit;
  const auto period = std::chrono::milliseconds(5);
  while (audio::steady_now() < give_up && !lost()) {
    feeder_->flush_backlog();
    if (feeder_->quiet()) break;
    std::this_thread::sleep_for(period);
  }
  const double tail = std::min(feeder_->stream_latency(), kEndLimit) + 0.010;
  if (!lost()) std::this_thread::sleep_for(std::chrono::duration<double>(tail));
}

AudioOutput::Report AudioOutput::report() const {
  Report r;
  r.format = backend_->format();
  r.latency = kLatency;
  r.device_latency = feeder_->stream_latency();
  r.late_changes = retired_.late_changes + feeder_->late_changes();
  r.output_changed = changes_ > 0 || backend_->moves() != moves_seen_;
  r.underflows = retired_.underflows + backend_->underflows();
  r.starts = starts_;
  r.held_late = retired_.held_late + feeder_->held_late();
  r.held_delay = std::max(retired_.held_delay, feeder_->held_delay());
  r.render_ahead = std::max(retired_.render_ahead, feeder_->render_ahead());
  r.callback_seconds = retired_.callback_seconds + feeder_->callback_seconds();
  return r;
}

}  // namespace host
