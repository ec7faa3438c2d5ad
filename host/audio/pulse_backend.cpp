// The sound server's own client library, in its asynchronous form: a main
// loop thread of the library's calls the stream's write callback whenever
// the server wants samples. PulseAudio and PipeWire both serve it.
//
// Nothing here waits on the server without a bound: the program thread
// waits for an answer on an eventfd that the callbacks write, with a
// deadline, and also wakes for an interrupting signal.

#include <poll.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>

#include "host/audio/backend.h"
#include "host/audio/realtime_priority.h"
#include "host/audio/steady.h"

namespace host::audio {

namespace {

constexpr const char* kClientName = "quorvantelidaskope";
// The server keeps this much buffered ahead of the output and asks for more
// 100 ms at a time: about 10 requests a second, and a queue that rides out
// a feeding thread held up for a fifth of a second on a busy machine. The
// length costs no lateness: a change, the end and a silence at once are
// written over the queue from a moment ahead of what plays.
constexpr pa_usec_t kTargetLength = 250000;
constexpr pa_usec_t kMinimumRequest = 100000;
// Virtual sinks followed to their masters at most: more is a loop.
constexpr int kMostMasters = 8;
// How often the library thread asks where the stream stands, to tell a
// stream that plays from one that stands still.
constexpr pa_usec_t kWatchInterval = 250000;
// A stream may wait this long to start playing, from its opening or from
// the end of its last playing: a sink whose latency is as long as it may be
// (the module's default maximum is 2 s) plays what it holds before it
// takes the new stream in.
constexpr double kLongestStart = 2.5;

enum class Wait { Done, Timeout, Interrupted };

class PulseBackend final : public Backend, private StreamWriter {
 public:
  PulseBackend();
  ~PulseBackend() override;
  PulseBackend(const PulseBackend&) = delete;
  PulseBackend& operator=(const PulseBackend&) = delete;

  Connect connect(const ConnectOptions& options, std::string& error);
  Connect list(std::vector<OutputInfo>& outputs, double timeout, std::string& error);

  const StreamFormat& format() const override { return format_; }
  bool open_stream(SampleSource& source, std::string& error) override;
  void close_stream() override;
  bool stream_open() const override { return stream_ != nullptr; }
  bool writes_over() const override { return true; }
  bool pause_stream() override;
  bool resume_stream() override;
  bool stream_paused() const override { return paused_; }
  bool end_now(double lead) override;
  bool hand_over(double at) override;
  std::string playing_on() const override;
  bool find_output_again(std::string& error) override;
  void take_now(double lead) override;

 private:
  Connect wait_ready(double deadline, std::string& error);
  Connect find_output(const std::string& name, double deadline, std::string& error);
  Wait wait(const std::function<bool()>& done, double deadline);
  void notify() const;
  void write(pa_stream* stream, std::size_t bytes);
  void write_at(std::int64_t frame, const float* samples, std::size_t frames) override;
  double plays_at(pa_stream* stream) const;
  void take_waiting(pa_stream* stream);

  static void on_context_state(pa_context* context, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  static void on_write(pa_stream* stream, std::size_t bytes, void* self);
  static void on_timing(pa_stream* stream, void* self);
  static void on_moved(pa_stream* stream, void* self);
  static void on_underflow(pa_stream* stream, void* self);
  static void on_watch(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                       void* self);
  void observe_timing(pa_stream* stream);
  void start_watch();
  void stop_watch();
  bool resumable() const;
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
  static void on_sink_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
  static void on_listed_sink(pa_context* context, const pa_sink_info* info, int eol, void* self);
  static void on_master_info(pa_context* context, const pa_sink_info* info, int eol, void* self);
  void follow_master(pa_context* context);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  SampleSource* source_ = nullptr;
  int event_fd_ = -1;
  bool ready_ = false;               // the context was ready once
  double timeout_ = kAnswerSeconds;  // how long the server may take to answer
  int interrupt_fd_ = -1;
  std::function<bool()> interrupted_;

  // Filled by the introspection callbacks, read once they are done.
  StreamFormat format_;
  pa_channel_map map_{};
  std::string default_sink_;
  bool sink_found_ = false;
  bool sink_done_ = false;
  std::string master_;  // the sink that the one found plays into, still to look up
  int masters_followed_ = 0;
  std::string asked_output_;  // the output the options name, or empty for the default
  std::vector<OutputInfo>* listing_ = nullptr;
  bool listed_ = false;

  // The library thread's watch over the open stream's position.
  pa_time_event* watch_ = nullptr;
  std::int64_t last_read_index_ = 0;
  std::int64_t write_frame_ = 0;  // the stream's write index, in frames from its first
  bool read_index_known_ = false;
  double waiting_since_ = 0;          // the stream's opening, or the end of its last playing
  double moved_at_ = -kLongestStart;  // when the server last moved the stream
  bool realtime_asked_ = false;

  // A paused (corked) stream: what it was opened for, and whether the
  // server dropped or moved it since it paused.
  bool paused_ = false;
  bool changed_while_paused_ = false;
  // When the stream opened or last played on: a timing report from before
  // tells nothing of where it stands now.
  double started_at_ = 0;
  StreamFormat stream_format_;
};

PulseBackend::PulseBackend()
    : loop_(pa_threaded_mainloop_new()), event_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PulseBackend::~PulseBackend() {
  close_stream();
  if (loop_ != nullptr) {
    if (context_ != nullptr) {
      pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
  }
  if (event_fd_ >= 0) ::close(event_fd_);
}

void PulseBackend::notify() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(event_fd_, &one, sizeof one);
}

// Waits with the main loop unlocked until `done` holds (tested with it
// locked), the deadline passes or a signal ends the wait.
Wait PulseBackend::wait(const std::function<bool()>& done, double deadline) {
  const int interrupt_fd = interrupt_fd_;
  for (;;) {
    pa_threaded_mainloop_lock(loop_);
    const bool finished = done();
    pa_threaded_mainloop_unlock(loop_);
    if (finished) return Wait::Done;
    const double left = deadline - steady_now();
    if (left <= 0) return Wait::Timeout;
    pollfd fds[2] = {{event_fd_, POLLIN, 0}, {interrupt_fd, POLLIN, 0}};
    const int ready = ::poll(fds, interrupt_fd >= 0 ? 2 : 1, static_cast<int>(left * 1000) + 1);
    if (ready > 0 && interrupt_fd >= 0 && fds[1].revents != 0 &&
        (!interrupted_ || interrupted_())) {
      return Wait::Interrupted;
    }
    std::uint64_t count = 0;
    if (ready > 0 && fds[0].revents != 0) {
      [[maybe_unused]] const ssize_t n = ::read(event_fd_, &count, sizeof count);
    }
  }
}

// Every operation asked of the library is checked: a null one means the
// connection can take no request.
bool started(pa_operation* operation) {
  if (operation == nullptr) return false;
  pa_operation_unref(operation);
  return true;
}

constexpr const char* kCannotStart =
    "The sound system could not be started: out of memory or file descriptors.";

Connect PulseBackend::connect(const ConnectOptions& options, std::string& error) {
  if (loop_ == nullptr || event_fd_ < 0) {
    error = kCannotStart;
    return Connect::CannotStart;
  }
  timeout_ = options.timeout;
  const double deadline = steady_now() + timeout_;
  interrupt_fd_ = options.interrupt_fd;
  interrupted_ = options.interrupted;
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, kClientName);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), kClientName, props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    error = kCannotStart;
    return Connect::CannotStart;
  }
  pa_context_set_state_callback(context_, on_context_state, this);
  // Never start a server: the user's machine keeps the sound system it has.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return Connect::NoServer;
  }
  if (pa_threaded_mainloop_start(loop_) < 0) {
    error = kCannotStart;
    return Connect::CannotStart;
  }
  const Connect ready = wait_ready(deadline, error);
  if (ready != Connect::Ready) return ready;
  asked_output_ = options.output;
  const Connect found =
      find_output(options.play_on.empty() ? options.output : options.play_on, deadline, error);
  // A signal ends the wait of the start only: later waits are short, and
  // the signal is the program's to take.
  interrupt_fd_ = -1;
  interrupted_ = nullptr;
  return found;
}

bool PulseBackend::find_output_again(std::string& error) {
  sink_found_ = sink_done_ = false;
  master_.clear();
  masters_followed_ = 0;
  std::string why;
  if (find_output(asked_output_, steady_now() + timeout_, why) == Connect::Ready) return true;
  if (!why.empty()) why.front() = static_cast<char>(std::tolower(why.front()));
  if (!why.empty() && why.back() == '.') why.pop_back();
  error = why.empty() ? "the sound output went away" : why;
  return false;
}

Connect PulseBackend::wait_ready(double deadline, std::string& error) {
  pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
  const Wait w = wait(
      [&] {
        state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      deadline);
  if (w == Wait::Interrupted) return Connect::Interrupted;
  if (w == Wait::Timeout) {
    error = no_answer_sentence(timeout_);
    return Connect::NoAnswer;
  }
  if (state != PA_CONTEXT_READY) return Connect::NoServer;
  ready_ = true;
  return Connect::Ready;
}

// The output's own sample rate, channel count and channel map.
Connect PulseBackend::find_output(const std::string& name, double deadline, std::string& error) {
  pa_threaded_mainloop_lock(loop_);
  bool asked = false;
  if (name.empty()) {
    asked = started(pa_context_get_server_info(context_, on_server_info, this));
  } else {
    default_sink_ = name;
    asked = started(pa_context_get_sink_info_by_name(context_, name.c_str(), on_sink_info, this));
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!asked) {
    error = kCannotStart;
    return Connect::CannotStart;
  }
  const Wait w = wait([&] { return sink_done_ || lost(); }, deadline);
  if (w == Wait::Interrupted) return Connect::Interrupted;
  if (w == Wait::Timeout) {
    error = no_answer_sentence(timeout_);
    return Connect::NoAnswer;
  }
  if (!sink_found_) {
    error = name.empty() ? "The sound server has no output to play on."
                         : "The sound output '" + name + "' was not found.";
    return name.empty() ? Connect::NoOutput : Connect::NoSuchOutput;
  }
  return Connect::Ready;
}

void PulseBackend::on_context_state(pa_context* context, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (b->ready_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    b->mark_lost("the sound server went away");
  }
  b->notify();
}

void PulseBackend::on_server_info(pa_context* context, const pa_server_info* info, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (info != nullptr && info->default_sink_name != nullptr) {
    b->default_sink_ = info->default_sink_name;
    if (started(pa_context_get_sink_info_by_name(context, b->default_sink_.c_str(), on_sink_info,
                                                 self))) {
      return;
    }
  }
  b->sink_done_ = true;  // no default output, or none that can be asked about
  b->notify();
}

// The sink that a virtual sink plays into, or empty.
std::string master_of(const pa_sink_info& info) {
  const char* master = pa_proplist_gets(info.proplist, PA_PROP_DEVICE_MASTER_DEVICE);
  return master != nullptr ? master : "";
}

StreamFormat format_of(const pa_sink_info& info) {
  StreamFormat f;
  f.rate = static_cast<int>(info.sample_spec.rate);
  f.channels = info.sample_spec.channels;
  f.system = "pulse";
  f.output = info.name;
  if (info.description != nullptr) f.description = info.description;
  for (int c = 0; c < info.channel_map.channels; ++c) {
    const pa_channel_position_t position = info.channel_map.map[c];
    if (position == PA_CHANNEL_POSITION_FRONT_LEFT) f.left = c;
    if (position == PA_CHANNEL_POSITION_FRONT_RIGHT) f.right = c;
  }
  if (info.monitor_source_name != nullptr) f.monitor = info.monitor_source_name;
  f.monitor_rate = f.rate;
  return f;
}

void PulseBackend::on_sink_info(pa_context* context, const pa_sink_info* info, int eol,
                                void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (eol == 0 && info != nullptr) {
    b->format_ = format_of(*info);
    b->map_ = info->channel_map;
    b->sink_found_ = true;
    b->master_ = master_of(*info);
    return;
  }
  b->follow_master(context);
}

// A virtual output (a filter, a remapping or resampling sink) plays into
// another sink, its master, after changing the sound; what the server
// finally plays is recorded from the monitor of the last master.
void PulseBackend::follow_master(pa_context* context) {
  if (master_.empty() || ++masters_followed_ > kMostMasters) {
    sink_done_ = true;
    notify();
    return;
  }
  const std::string master = std::exchange(master_, std::string());
  if (!started(pa_context_get_sink_info_by_name(context, master.c_str(), on_master_info, this))) {
    sink_done_ = true;  // the monitor found so far stays
    notify();
  }
}

void PulseBackend::on_master_info(pa_context* context, const pa_sink_info* info, int eol,
                                  void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (eol == 0 && info != nullptr) {
    b->format_.monitor = info->monitor_source_name != nullptr ? info->monitor_source_name : "";
    b->format_.monitor_rate = static_cast<int>(info->sample_spec.rate);
    b->master_ = master_of(*info);
    return;
  }
  b->follow_master(context);
}

void PulseBackend::on_listed_sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (eol == 0 && info != nullptr) {
    b->listing_->push_back({format_of(*info), b->default_sink_ == info->name});
    return;
  }
  b->listed_ = true;
  b->notify();
}

Connect PulseBackend::list(std::vector<OutputInfo>& outputs, double timeout, std::string& error) {
  listing_ = &outputs;
  pa_threaded_mainloop_lock(loop_);
  const bool asked = started(pa_context_get_sink_info_list(context_, on_listed_sink, this));
  pa_threaded_mainloop_unlock(loop_);
  if (!asked) {
    error = kCannotStart;
    return Connect::CannotStart;
  }
  const Wait w = wait([&] { return listed_ || lost(); }, steady_now() + timeout);
  if (w == Wait::Interrupted) return Connect::Interrupted;
  if (w == Wait::Timeout || lost()) {
    error = no_answer_sentence(timeout);
    return Connect::NoAnswer;
  }
  return Connect::Ready;
}

bool PulseBackend::open_stream(SampleSource& source, std::string& error) {
  pa_threaded_mainloop_lock(loop_);
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(format_.rate),
                            static_cast<std::uint8_t>(format_.channels)};
  stream_ = pa_stream_new(context_, "tone", &spec, &map_);
  bool ok = stream_ != nullptr;
  if (ok) {
    source_ = &source;
    stream_format_ = format_;
    paused_ = changed_while_paused_ = false;
    started_at_ = steady_now();
    note_progress();
    read_index_known_ = false;
    write_frame_ = 0;
    waiting_since_ = steady_now();
    pa_stream_set_state_callback(stream_, on_stream_state, this);
    pa_stream_set_write_callback(stream_, on_write, this);
    pa_stream_set_latency_update_callback(stream_, on_timing, this);
    pa_stream_set_moved_callback(stream_, on_moved, this);
    pa_stream_set_underflow_callback(stream_, on_underflow, this);
    start_watch();
    const std::uint32_t unset = std::numeric_limits<std::uint32_t>::max();
    const pa_buffer_attr attr{
        unset, static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLength, &spec)), unset,
        static_cast<std::uint32_t>(pa_usec_to_bytes(kMinimumRequest, &spec)), unset};
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    ok = pa_stream_connect_playback(stream_, format_.output.c_str(), &attr, flags, nullptr,
                                    nullptr) == 0;
  }
  if (!ok)
    error = std::string("the sound stream could not be opened (") +
            pa_strerror(pa_context_errno(context_)) + ")";
  pa_threaded_mainloop_unlock(loop_);
  if (!ok) close_stream();
  return ok;
}

void PulseBackend::close_stream() {
  if (stream_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  stop_watch();
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
  source_ = nullptr;
  paused_ = false;
  pa_threaded_mainloop_unlock(loop_);
}

// A stream fails when the server drops it (its sink went and no other
// took it in) or the connection breaks. A paused one that the server drops
// is opened anew at its next start, on the output found then (the sink may
// have been made again meanwhile); a broken connection tells on its own.
void PulseBackend::on_stream_state(pa_stream* stream, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
  if (b->paused_) {
    b->changed_while_paused_ = true;
  } else {
    b->mark_lost("the sound stream failed");
  }
}

// Corked, the stream stays on its sink, which keeps the latency that the
// stream asked for. The watch stops; the library's own timing updates go
// on about once a second (its thread wakes for the timer and the answer).
bool PulseBackend::pause_stream() {
  pa_threaded_mainloop_lock(loop_);
  const bool ready = stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  if (ready && started(pa_stream_cork(stream_, 1, nullptr, nullptr))) {
    stop_watch();
    paused_ = true;
    changed_while_paused_ = false;
  }
  pa_threaded_mainloop_unlock(loop_);
  return paused_;
}

// Only where the output found again is the one the stream is on, at the
// format it was opened for: anything else gets a stream of its own.
bool PulseBackend::resumable() const {
  const char* on = pa_stream_get_device_name(stream_);
  return !changed_while_paused_ && pa_stream_get_state(stream_) == PA_STREAM_READY &&
         on != nullptr && format_.output == on && format_.rate == stream_format_.rate &&
         format_.channels == stream_format_.channels && format_.left == stream_format_.left &&
         format_.right == stream_format_.right;
}

bool PulseBackend::resume_stream() {
  if (!paused_) return stream_ != nullptr;
  pa_threaded_mainloop_lock(loop_);
  bool resumed = resumable() && started(pa_stream_cork(stream_, 0, nullptr, nullptr));
  if (resumed) {
    paused_ = false;
    started_at_ = steady_now();
    started(pa_stream_update_timing_info(stream_, nullptr, nullptr));
    // It may wait to play as a new stream does.
    note_progress();
    read_index_known_ = false;
    waiting_since_ = steady_now();
    start_watch();
  }
  pa_threaded_mainloop_unlock(loop_);
  return resumed;
}

void PulseBackend::start_watch() {
  watch_ = pa_context_rttime_new(context_, pa_rtclock_now() + kWatchInterval, on_watch, this);
}

void PulseBackend::stop_watch() {
  if (watch_ == nullptr) return;
  pa_threaded_mainloop_get_api(loop_)->time_free(watch_);
  watch_ = nullptr;
}

// Asks the server for the stream's timing now and then; its answers come
// to on_timing (as do the library's own timing updates). A server that no
// longer answers leaves the position standing still.
void PulseBackend::on_watch(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                            void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (b->stream_ == nullptr) return;
  // One not started leaves the position standing still, which tells.
  started(pa_stream_update_timing_info(b->stream_, nullptr, nullptr));
  pa_context_rttime_restart(b->context_, event, pa_rtclock_now() + kWatchInterval);
}

// The stream plays on where the server moved it, resampled there if that
// output runs at another rate until the program opens one at its own; the
// run is told. It may wait there as a new stream does (a sink plays what it
// rendered before it takes a stream in), whatever the server says of it.
// Counted once the stream plays: before that, an empty buffer is the
// stream still filling.
void PulseBackend::on_underflow(pa_stream* stream, void* self) {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing != nullptr && timing->playing != 0) static_cast<PulseBackend*>(self)->note_underflow();
}

// A paused stream that the server moved is opened anew at its next start,
// on the output as it is found then: nothing sounded on the way.
void PulseBackend::on_moved(pa_stream*, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (b->paused_) {
    b->changed_while_paused_ = true;
    return;
  }
  b->waiting_since_ = steady_now();
  b->moved_at_ = b->waiting_since_;
  b->note_progress();
  b->note_moved();
}

void PulseBackend::on_timing(pa_stream* stream, void* self) {
  static_cast<PulseBackend*>(self)->observe_timing(stream);
}

// The stream moves on while its read index moves; while it does not play
// (it fills its buffer, or its sink takes its time to take it in) it
// waits as it should, up to the longest start.
void PulseBackend::observe_timing(pa_stream* stream) {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr) return;
  const double now = steady_now();
  const bool moved = read_index_known_ && timing->read_index != last_read_index_;
  last_read_index_ = timing->read_index;
  read_index_known_ = true;
  if (moved) note_progress();
  if (timing->playing != 0 && now - moved_at_ >= kLongestStart) {
    waiting_since_ = now;
  } else if (now - waiting_since_ < kLongestStart) {
    note_progress();
  }
  // A report that the stream plays (the first after a start or a pause
  // among them) lets the changes that waited for it sound from now, not
  // from the next request, up to a request's length later.
  if (timing->playing != 0) take_waiting(stream);
}

void PulseBackend::on_write(pa_stream* stream, std::size_t bytes, void* self) {
  static_cast<PulseBackend*>(self)->write(stream, bytes);
}

// The server takes what it is given over what it holds, and has its sink
// render again what it already had from there (a rewind) where the sink
// can; where it cannot, the part that it has already taken plays as it was.
// The seek is relative to the write index, back from it: the library counts
// the bytes of an absolute seek as new ones and then asks for too few.
void PulseBackend::write_at(std::int64_t frame, const float* samples, std::size_t frames) {
  const auto frame_bytes = static_cast<std::int64_t>(sizeof(float)) * format_.channels;
  pa_stream_write(stream_, samples, frames * static_cast<std::size_t>(frame_bytes), nullptr,
                  (frame - write_frame_) * frame_bytes, PA_SEEK_RELATIVE);
  write_frame_ = frame + static_cast<std::int64_t>(frames);  // where the library now writes
}

void PulseBackend::take_now(double lead) {
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr && source_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    source_->take_now(steady_now() + lead, plays_at(stream_), *this);
  }
  pa_threaded_mainloop_unlock(loop_);
}

bool PulseBackend::end_now(double lead) {
  pa_threaded_mainloop_lock(loop_);
  const bool open =
      stream_ != nullptr && source_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  if (open) source_->end_from(steady_now() + lead, plays_at(stream_), *this);
  pa_threaded_mainloop_unlock(loop_);
  return open;
}

bool PulseBackend::hand_over(double at) {
  pa_threaded_mainloop_lock(loop_);
  const bool open =
      stream_ != nullptr && source_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
  if (open) source_->hand_over_from(at, plays_at(stream_), *this);
  pa_threaded_mainloop_unlock(loop_);
  return open;
}

std::string PulseBackend::playing_on() const {
  pa_threaded_mainloop_lock(loop_);
  const char* name = stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY
                         ? pa_stream_get_device_name(stream_)
                         : nullptr;
  std::string output = name != nullptr ? name : format_.output;
  pa_threaded_mainloop_unlock(loop_);
  return output;
}

// Renders what the server asks for, straight into its buffer. The
// library's thread asks for real-time scheduling at its first request.
void PulseBackend::write(pa_stream* stream, std::size_t bytes) {
  if (!realtime_asked_) {
    realtime_asked_ = true;
    raise_to_realtime();
  }
  const std::size_t frame = sizeof(float) * static_cast<std::size_t>(format_.channels);
  while (bytes >= frame && source_ != nullptr) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    const std::size_t frames = std::min(size, bytes) / frame;
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    source_->fill(static_cast<float*>(data), frames, plays_at(stream));
    pa_stream_write(stream, data, frames * frame, nullptr, 0, PA_SEEK_RELATIVE);
    write_frame_ += static_cast<std::int64_t>(frames);
    bytes -= frames * frame;
  }
  take_waiting(stream);
}

// The changes that waited for the stream to play, or for room in the
// renderer, go over what the stream queued meanwhile, from a moment ahead
// of what plays.
void PulseBackend::take_waiting(pa_stream* stream) {
  if (source_ != nullptr) source_->take_now(steady_now() + kWriteLead, plays_at(stream), *this);
}

// When the next frame written reaches the output, from the server's last
// report: the frames queued then between its read index and the write
// index the library keeps as it writes, and the sink's latency, from the
// time of the report. Not the library's interpolated latency: its clock
// never goes back, and one that ran on while the stream stood still (the
// server moved it to an output that took it in late) puts the write end
// too near, up to now. Not known until a report says that the stream plays
// (before that, the queue still waits for the buffer to fill), nor from a
// report older than the stream's opening or its playing on after a pause.
double PulseBackend::plays_at(pa_stream* stream) const {
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr || timing->playing == 0 || timing->write_index_corrupt != 0 ||
      timing->read_index_corrupt != 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double queued = static_cast<double>(timing->write_index - timing->read_index) /
                        static_cast<double>(pa_bytes_per_second(pa_stream_get_sample_spec(stream)));
  const double age = static_cast<double>(pa_timeval_age(&timing->timestamp)) * 1e-6;
  if (age > steady_now() - started_at_) return std::numeric_limits<double>::quiet_NaN();
  return steady_now() - age + static_cast<double>(timing->sink_usec) * 1e-6 + queued;
}

}  // namespace

std::string no_answer_sentence(double seconds) {
  char figure[32];
  std::snprintf(figure, sizeof figure, "%g", seconds);
  return std::string("The sound server did not answer within ") + figure +
         " seconds; it may be stuck.";
}

std::string named_server_address() {
  const char* named = std::getenv("PULSE_SERVER");
  std::string address = named != nullptr ? named : "";
  for (char& c : address) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return address;
}

Connect connect_pulse(const ConnectOptions& options, std::unique_ptr<Backend>& backend,
                      std::string& error) {
  auto pulse = std::make_unique<PulseBackend>();
  const Connect result = pulse->connect(options, error);
  if (result == Connect::Ready) backend = std::move(pulse);
  return result;
}

Connect list_pulse_outputs(const ConnectOptions& options, std::vector<OutputInfo>& outputs,
                           std::string& error) {
  PulseBackend pulse;
  const Connect result = pulse.connect(options, error);
  if (result != Connect::Ready && result != Connect::NoOutput) return result;
  error.clear();  // a server without a default output still lists its outputs
  return pulse.list(outputs, options.timeout, error);
}

}  // namespace host::audio
