#pragma once
// The sound card: plays the machine's speaker timeline on the sound output,
// each change at its machine time plus a fixed latency.
//
// The output is the sound server's (PulseAudio or PipeWire, through their
// client library) or, where no server runs, ALSA's default device. The
// stream runs at the output's own rate and channel count, so that nothing
// downstream resamples the tone. The program thread hands the speaker
// changes over in `follow`; the stream's thread renders them. When nothing
// has sounded and no key has come for a while the stream is paused (where
// the back end cannot pause it, closed), so a program waiting at a screen
// costs the sound system next to nothing; the next change or key plays it
// again. A paused stream keeps its place on the output, which then plays
// it at once: a new stream may wait up to 2 s on a sink with rewinds.
//
// A lost sound server ends the run, never hidden: `check` throws
// machine::HostFailure with one sentence once the server has gone or the
// stream stands still (each back end says how it finds that), and the
// program puts its screen back and ends with that sentence (exit 1 on a
// terminal).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/backend.h"
#include "host/audio/ear.h"
#include "host/speaker/quiet.h"
#include "host/speaker/speaker_follower.h"
#include "host/tone/tone_renderer.h"
#include "machine/machine.h"

namespace host {

namespace audio {
class Feeder;
}  // namespace audio

struct AudioOptions {
  std::string output;  // empty: the default output
  double peak = kDefaultPeak;
  Ear ear = Ear::Both;
  double idle_stop = kQuietSeconds;  // seconds of quiet without a key before the stream pauses
  // Readable when a signal arrived during the start; `interrupted` says
  // whether it ends the start.
  int interrupt_fd = -1;
  std::function<bool()> interrupted;
};

class AudioOutput {
 public:
  using Clock = std::chrono::steady_clock;

  // What the output is, and how the run went.
  struct Report {
    audio::StreamFormat format;  // what the stream plays into
    double latency = 0;          // seconds from machine time to the output
    double device_latency = 0;   // the stream's own latency, last measured
    long late_changes = 0;       // changes that came too late to sound on time
    int starts = 0;              // times a stream started playing: opened, or resumed from a pause
    long held_late = 0;          // changes that waited for an opening and sounded late
    double held_delay = 0;       // the most that one of those was late by, seconds
    // The longest time, past the first second, from a fill of the stream
    // to the play of the last frame it rendered.
    double render_ahead = 0;
    double callback_seconds = 0;  // spent rendering, all told
    // The server moved the stream to another output during the run: its
    // result is not one of one output.
    bool output_changed = false;
    long underflows = 0;  // times a stream ran empty at the server
  };

  static constexpr double kLatency = 0.060;

  // Connects to the output, waiting at most 2 s for the sound system.
  // Returns nullptr with a one-sentence `error`; with an empty `error` when
  // the options' interrupt fd ended the wait.
  static std::unique_ptr<AudioOutput> open(const AudioOptions& options, Clock::time_point epoch,
                                           std::string& error);
  // The same on a back end of the caller's own (tests use a fake one).
  static std::unique_ptr<AudioOutput> on_backend(std::unique_ptr<audio::Backend> backend,
                                                 const AudioOptions& options,
                                                 Clock::time_point epoch);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Takes the speaker changes that the machine made since the last call.
  // Called on the program thread whenever the host is about to sleep.
  void follow(const machine::Machine& machine);
  // A key came: the program is in use and may sound soon, so the stream is
  // opened if it was closed, and kept open a while longer.
  void stay_ready();
  // Plays one change at its machine time, as `follow` does for the
  // machine's (a sequence of the caller's own: the sound check).
  void play(const machine::SpeakerChange& change) { send(change); }
  // Hands over what waits for room in the stream's queue.
  void pump();
  // Throws machine::HostFailure, its sentence saying why, once the output
  // has gone.
  void check() const;
  // Opens the stream if it is closed and waits, at most 3 s, until the
  // output plays it: a server may take a while to play a new stream
  // (PulseAudio's null sink with rewinds up to the 2 s it rendered before).
  // False if it never did.
  bool wait_until_playing();
  // The open stream plays: the output has told when its frames sound.
  bool playing() const;
  // Ramps out at once what still sounds (Ctrl-Break silences the speaker
  // at once); changes made after it sound as usual.
  void silence_now();
  // Silences as above and closes the stream. Call follow once more first,
  // so that the machine's last changes are handed over. The destructor
  // finishes too.
  void finish();

  Report report() const;
  // The output the open stream plays on now: where the server moved it,
  // that one, also when no stream of a new format took the tone over.
  std::string playing_on() const { return backend_->playing_on(); }
  // True once for each change of the output under the open stream since
  // the last call (the server moved it to another output): a run that asks
  // at its start and as it goes learns of the changes in its own time only.
  bool take_output_change();

  // A silence at once begins this long after it is asked.
  static constexpr double kSilenceLead = audio::kWriteLead;
  // Changes are written into the stream as they come, over what it holds,
  // none before this long from now: they are due a latency after their
  // machine time, which the pacer lets run at most 32 ms ahead of the clock,
  // so only a program thread held up for long places one later than due.
  static constexpr double kChangeLead = kSilenceLead;

 private:
  AudioOutput(std::unique_ptr<audio::Backend> backend, const AudioOptions& options,
              Clock::time_point epoch);
  void send(const machine::SpeakerChange& change);
  void open_if_closed();
  void close_if_idle();
  bool stream_running() const;  // open, and not paused
  bool lost() const;
  void wait_for_quiet();
  void make_feeder();
  std::unique_ptr<audio::Feeder> new_feeder(const audio::Backend& backend) const;
  void retire_figures(const audio::Feeder& feeder);
  bool note_moves();
  // Following a move to an output of another format (output_move.cpp).
  void follow_moves();
  void begin_successor();
  void follow_successor();
  void hand_over_to_successor();
  void close_predecessor(bool now);
  machine::Cycles machine_time_playing_at(double at) const;

  std::unique_ptr<audio::Backend> backend_;
  AudioOptions options_;
  double epoch_;  // machine time 0, steady seconds
  std::unique_ptr<audio::Feeder> feeder_;
  audio::StreamFormat feeder_format_;  // what the feeder renders for
  // A stream opened at the own format of the output that the server moved
  // the open one to; it takes the tone over once it plays, so that nothing
  // resamples. Until then the moved stream plays on, resampled there.
  struct Successor {
    std::unique_ptr<audio::Backend> backend;
    std::unique_ptr<audio::Feeder> feeder;
    double give_up = 0;        // steady seconds: by then it plays, or it is dropped
    double playing_since = 0;  // steady seconds, once it plays
    // The speaker's changes from a little before it opened on, in order.
    std::vector<machine::SpeakerChange> changes;
  };
  std::unique_ptr<Successor> successor_;
  // The stream that handed the tone over, closed once its ramp has played.
  struct Predecessor {
    std::unique_ptr<audio::Backend> backend;
    std::unique_ptr<audio::Feeder> feeder;
    double close_at = 0;  // steady seconds
  };
  std::unique_ptr<Predecessor> predecessor_;
  // The last few changes sent: what a successor starts from.
  std::vector<machine::SpeakerChange> recent_;
  SpeakerFollower follower_;
  double idle_stop_;
  double last_activity_;  // steady seconds of the last change or key
  int starts_ = 0;
  Report retired_;  // the figures of the feeders that came before
  std::string open_failure_;
  bool finished_ = false;
  int moves_seen_ = 0;     // the back end's moves counted into changes_
  int changes_ = 0;        // changes of the output under an open stream
  int changes_taken_ = 0;  // of those, the ones take_output_change told
};

}  // namespace host
