#pragma once
// What the sound card needs of a sound system: a stream at the output's own
// rate and channel count that pulls float samples on a thread of its own.
// Two back ends implement it: the sound server's client library, and ALSA
// directly where no server runs.
//
// Every call here returns within a bound: a back end never waits on the
// sound system for long, and reports a lost output instead of hanging.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/steady.h"

namespace host::audio {

// What the stream plays into.
struct StreamFormat {
  int rate = 0;
  int channels = 0;
  std::string system;  // "pulse" or "alsa"
  std::string output;  // the output's name
  std::string description;
  int left = -1;  // the channels of the front left and right, -1 where none
  int right = -1;
  bool stereo() const { return left >= 0 && right >= 0; }
  // The source that captures what the server finally plays, if any: the
  // output's own monitor, or for a virtual output (a filter, a remapping
  // sink) that of the sink it plays into.
  std::string monitor;
  int monitor_rate = 0;  // the rate of the sink it monitors
};

// A write over a stream's queue begins this long after it is asked: the
// time for the words to reach the server before the frame they replace
// plays.
inline constexpr double kWriteLead = 0.008;

// Puts frames into an open stream over what it already holds, from a frame
// counted from the stream's first; the server plays them from there on.
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  virtual void write_at(std::int64_t frame, const float* samples, std::size_t frames) = 0;
};

// What a stream's thread calls for its samples.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills `frames` interleaved frames. `plays_at` is when the first of them
  // reaches the output, in seconds of the steady clock; not a number while
  // the stream cannot tell yet.
  virtual void fill(float* out, std::size_t frames, double plays_at) = 0;
  // Ramps out what sounds from the frame that plays at steady time `at`
  // on, writing over what the stream holds beyond it, and drops the
  // changes not yet taken. Called where fill may be, never beside it.
  // `plays_at` is when the next frame written reaches the output now, as
  // in fill (not a number where the stream cannot tell): the stream may
  // have stood still since its last request (one that the server moved
  // waits for its new output), and a write placed by that request's word
  // would miss the frame that plays at `at`.
  virtual void end_from(double at, double plays_at, StreamWriter& writer) = 0;
  // As end_from, but ramping out over a start's own ramp, as the stream
  // that takes the tone over (the server moved this one to an output of
  // another format) ramps it in: the two sum to the tone.
  virtual void hand_over_from(double at, double plays_at, StreamWriter& writer) = 0;
  // Takes the changes handed over since, none placed before the frame
  // that plays at `at`, and writes over what the stream holds where they
  // fall; `plays_at` as above, which also tells a stream that has just
  // started to play before its next request. Called as end_from is.
  virtual void take_now(double at, double plays_at, StreamWriter& writer) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual const StreamFormat& format() const = 0;
  // Opens a stream that calls `source` from now on; it may start pulling a
  // little later. False, with `error`, when it cannot be opened.
  virtual bool open_stream(SampleSource& source, std::string& error) = 0;
  // Closes the stream; no call of the source runs after it returns.
  virtual void close_stream() = 0;
  virtual bool stream_open() const = 0;
  // Stops the open stream playing and keeps it, with what it holds, so that
  // the output keeps the latency it set for it and plays it again at once
  // (a new stream on a sink with rewinds waits until the sink has played
  // out what it rendered before, up to 2 s). False where the back end has
  // no such pause; then the stream is closed instead.
  virtual bool pause_stream() { return false; }
  // Plays the paused stream on, on the output as it is found again now:
  // false where it cannot (the output went, or is another one, or the
  // server moved the stream while it was paused); then it is closed and a
  // new one opened.
  virtual bool resume_stream() { return false; }
  // Open but paused: it plays nothing, and its standing still tells
  // nothing.
  virtual bool stream_paused() const { return false; }
  // Before a stream opens: finds the output again as its name, or the
  // default, gives it now (it may have been made again at another rate, or
  // the default changed). False, with `error`, when there is none.
  virtual bool find_output_again(std::string& /*error*/) { return true; }
  // How often the server moved the open stream to another output (a device
  // plugged in, the default changed, its output removed with another left).
  int moves() const { return moves_.load(std::memory_order_acquire); }
  // How often the open streams ran empty at the server (their feeding
  // came late): each is a gap in what plays.
  long underflows() const { return underflows_.load(std::memory_order_relaxed); }
  // Whether the stream can write over what it holds (end_now, take_now):
  // then a change is placed from a moment ahead of what plays, not behind
  // the queue.
  virtual bool writes_over() const { return false; }
  // Silences the open stream `lead` seconds from now, ramp first, over
  // what it holds: false where the back end cannot write over its queue
  // (then the end waits in the queue).
  virtual bool end_now(double /*lead*/) { return false; }
  // Ramps out what sounds from the frame that plays at steady time `at` on,
  // as another stream takes the tone over (see SampleSource::hand_over_from):
  // false where the back end cannot write over its queue.
  virtual bool hand_over(double /*at*/) { return false; }
  // The output that the open stream plays into now: after a move, the one
  // the server moved it to.
  virtual std::string playing_on() const { return format().output; }
  // Has the stream take the changes handed over at once, `lead` seconds
  // from now at the earliest, over what it holds; where it cannot, they
  // wait for its next request.
  virtual void take_now(double /*lead*/) {}
  // Seconds for which the open stream's playback position, as the sound
  // system reports it, has stood still while it should move (or since the
  // stream opened, before the first report): a stream that stands still
  // this way has lost its output. How often requests for samples come says
  // nothing here: a server asks for them in whatever rhythm its sink keeps.
  double seconds_stalled() const {
    return steady_now() - progress_at_.load(std::memory_order_relaxed);
  }
  // Set, with a sentence in `lost_reason`, once the output has gone.
  bool lost() const { return lost_.load(std::memory_order_acquire); }
  std::string lost_reason() const;

 protected:
  void mark_lost(const char* reason);
  void note_moved() { moves_.fetch_add(1, std::memory_order_acq_rel); }
  void note_underflow() { underflows_.fetch_add(1, std::memory_order_relaxed); }
  // The stream moved on, or is waiting as it should, at `at`: any thread.
  void note_progress(double at = steady_now()) {
    progress_at_.store(at, std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> lost_{false};
  std::atomic<int> moves_{0};
  std::atomic<long> underflows_{0};
  std::atomic<const char*> reason_{""};
  std::atomic<double> progress_at_{0.0};
};

inline std::string Backend::lost_reason() const {
  return reason_.load(std::memory_order_acquire);
}

inline void Backend::mark_lost(const char* reason) {
  reason_.store(reason, std::memory_order_release);
  lost_.store(true, std::memory_order_release);
}

// How opening the sound system went: each cause its own.
enum class Connect {
  Ready,
  NoServer,      // no sound server answers at all (then ALSA is tried)
  NoAnswer,      // a server accepted the connection and never answered
  Interrupted,   // a signal ended the wait
  CannotStart,   // the client library could not start: memory or file descriptors
  NoOutput,      // the server has no output to play on
  NoSuchOutput,  // the output asked for is not there
  DeviceFailed,  // ALSA's device cannot be opened or takes no usable format
};

// The sound server's address as the environment names it (PULSE_SERVER),
// with anything unprintable replaced, or empty where none is named.
std::string named_server_address();

// How long the sound server may take to answer: the start of a connection,
// a question about its outputs, the start of a capture.
inline constexpr double kAnswerSeconds = 2.0;

// The sentence for a server that took longer than `seconds` to answer.
std::string no_answer_sentence(double seconds);

// Which output and how long a connection may take. When `interrupt_fd`
// becomes readable (a signal arrived), `interrupted` is asked whether that
// ends the wait.
struct ConnectOptions {
  std::string output;  // empty: the default output
  double timeout = kAnswerSeconds;
  int interrupt_fd = -1;
  std::function<bool()> interrupted;
  // The output to play on now where it is another one (the server moved
  // the stream there); `output` is still the one to find again later.
  std::string play_on;
};

// The sound server's client library. NoServer when none answers at all
// (then ALSA is tried); NoAnswer when one accepts and never answers.
Connect connect_pulse(const ConnectOptions& options, std::unique_ptr<Backend>& backend,
                      std::string& error);
// The server's outputs, the default marked, after a connection as above.
struct OutputInfo {
  StreamFormat format;
  bool is_default = false;
};
Connect list_pulse_outputs(const ConnectOptions& options, std::vector<OutputInfo>& outputs,
                           std::string& error);
// ALSA's default device, at the rate it opens with its resampler off.
Connect open_alsa(const ConnectOptions& options, std::unique_ptr<Backend>& backend,
                  std::string& error);

}  // namespace host::audio
