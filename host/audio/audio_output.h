#pragma once
// The sound card: plays the machine's speaker timeline on the default output
// device, each change at its machine time plus a fixed latency.
//
// One stream serves the whole program. The program thread hands the
// speaker changes over in `follow`; the device's callback renders them and
// neither locks nor allocates. When nothing has sounded and no key has come
// for a while, the stream stops, so that a program waiting at a screen
// costs no wake-ups of the sound libraries; the next change or key starts
// it again.

#include <chrono>
#include <memory>
#include <string>

#include "host/audio/speaker_follower.h"
#include "machine/machine.h"

namespace host {

class AudioOutput {
 public:
  // What the device was opened with, and how the run went.
  struct Report {
    int sample_rate = 0;
    int channels = 0;
    double latency = 0;         // seconds from machine time to the converter
    double device_latency = 0;  // the stream's own output latency, seconds
    long late_changes = 0;      // changes that came too late to sound on time
    int starts = 0;             // times the stream was started, the first included
    long held_late = 0;         // changes that waited for a start and sounded late
    double held_delay = 0;      // the most that one of those was late by, seconds
    std::string stream_clock;   // the clock the stream's times were found on
    // The longest time, after the first second, from the start of a
    // callback to the play of the last frame it rendered: a change must
    // reach the device that long before it sounds, so the latency less this
    // is what the host may take to hand a change over.
    double render_ahead = 0;
    double callback_seconds = 0;  // spent inside the callback, all told
  };

  // Opens the default output at 96000 Hz if it takes that rate, else 48000,
  // else 44100. Machine time 0 is `machine_epoch`. Returns nullptr, with a
  // one-sentence `error`, when there is no output device to open. The
  // stream stops after `idle_stop` seconds of quiet without a key.
  static constexpr double kIdleStop = 5.0;
  static std::unique_ptr<AudioOutput> open(std::chrono::steady_clock::time_point machine_epoch,
                                           std::string& error, double idle_stop = kIdleStop);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Takes the speaker changes that the machine made since the last call.
  // Called on the program thread whenever the host is about to sleep.
  void follow(const machine::Machine& machine);
  // A key came: the program is in use and may sound soon, so the stream is
  // started if it had stopped, and kept running a while longer.
  void stay_ready();
  // Lets the last tone sound out (its ramp and some silence after it), then
  // stops and closes the stream. Call follow once more first, so that the
  // machine's last changes are played; a speaker still on is turned off now.
  // The destructor finishes too.
  void finish();

  Report report() const;

  struct Device;

 private:
  explicit AudioOutput(std::unique_ptr<Device> device, double idle_stop);
  void send(const machine::SpeakerChange& change);
  void start_if_stopped();
  void stop_if_idle();

  std::unique_ptr<Device> device_;
  audio::SpeakerFollower follower_;
  machine::SpeakerChange last_sent_;
  double idle_stop_;
  double last_activity_;  // steady seconds of the last change or key
  double next_try_ = 0;   // after a failed start, steady seconds of the next attempt
  bool running_ = true;
  bool finished_ = false;
};

}  // namespace host
