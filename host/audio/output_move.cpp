// The sound card follows its stream to the output that the server moved it
// to (a device plugged in, the default changed, its output removed with
// another left). Where that output runs at another rate or channel layout
// the server resamples the moved stream, which folds a high tone's
// harmonics into the audible band; so a second stream opens at the new
// output's own format, beside the moved one, and once it plays it takes
// the tone over: at one moment of the steady clock the moved stream ramps
// the tone out and the new one ramps it in over the same 20 ms, each change
// still at its machine time plus the latency. The tone sounding at the move
// goes on to its own end, and no cut clicks. Until the new stream plays the
// moved one plays on, resampled.

#include <algorithm>
#include <cmath>

#include "host/audio/audio_output.h"
#include "host/audio/feeder.h"
#include "host/audio/steady.h"
#include "host/tone/tone_renderer.h"

namespace host {

namespace {

// A new stream waits at most this long to play, as any start does (a sink
// with rewinds plays what it rendered before it takes a new stream in).
constexpr double kSuccessorStart = 3.0;
// The hand-over falls this long from now: the new stream's changes are
// placed from the change lead on, and the moved stream's ramp is written
// over its queue after them, so the program thread may be held up for most
// of this (a busy machine) before the two ramps no longer meet.
constexpr double kHandOverLead = 0.050;
// The new stream plays this long before it takes over.
constexpr double kSettle = 0.100;
// The moved stream closes once its ramp has played, with this to spare.
constexpr double kCloseMargin = 0.030;
// The new output is looked up within this.
constexpr double kLookUpLimit = 1.0;

bool same_layout(const audio::StreamFormat& a, const audio::StreamFormat& b) {
  return a.rate == b.rate && a.channels == b.channels && a.left == b.left && a.right == b.right;
}

}  // namespace

machine::Cycles AudioOutput::machine_time_playing_at(double at) const {
  return std::llround((at - epoch_ - kLatency) * static_cast<double>(machine::kCyclesPerSecond));
}

void AudioOutput::follow_moves() {
  close_predecessor(false);
  if (note_moves()) begin_successor();
  if (successor_) follow_successor();
}

// Opens a stream on the output the server moved the open one to, at that
// output's format, where it differs. Where none can be opened the moved
// stream plays on.
void AudioOutput::begin_successor() {
  successor_.reset();
  if (!backend_->stream_open() || backend_->format().system != "pulse") return;
  const audio::ConnectOptions connect{options_.output, kLookUpLimit, -1, nullptr,
                                      backend_->playing_on()};
  auto next = std::make_unique<Successor>();
  std::string error;
  if (audio::connect_pulse(connect, next->backend, error) != audio::Connect::Ready) return;
  if (same_layout(next->backend->format(), feeder_format_)) return;  // nothing resamples there
  next->feeder = new_feeder(*next->backend);
  next->feeder->restart();
  if (!next->backend->open_stream(*next->feeder, error)) return;
  next->give_up = audio::steady_now() + kSuccessorStart;
  next->changes = recent_;
  successor_ = std::move(next);
}

// Once the new stream has played a while: its line from machine time to
// frames settles by a few milliseconds after a start, and the two streams'
// ramps must meet.
void AudioOutput::follow_successor() {
  Successor& next = *successor_;
  const double now = audio::steady_now();
  if (next.backend->lost() || now > next.give_up) {
    successor_.reset();
    return;
  }
  // Its feeder knows the stream's latency once the stream plays.
  if (next.feeder->stream_latency() == 0) return;
  if (next.playing_since == 0) next.playing_since = now;
  if (now - next.playing_since >= kSettle) hand_over_to_successor();
}

// The new stream gets the speaker as it stands at the hand-over and every
// change after it; the moved one ramps out there, and closes later.
void AudioOutput::hand_over_to_successor() {
  const double at = audio::steady_now() + kHandOverLead;
  const machine::Cycles from = machine_time_playing_at(at);
  std::unique_ptr<Successor> next = std::move(successor_);
  machine::SpeakerChange state;
  std::vector<machine::SpeakerChange> later;
  for (const machine::SpeakerChange& c : next->changes) {
    if (c.at <= from) {
      state = c;
    } else {
      later.push_back(c);
    }
  }
  if (state.sounding) next->feeder->send({{from, true, state.divisor}, false});
  for (const machine::SpeakerChange& c : later) next->feeder->send({c, false});
  next->backend->take_now(kChangeLead);
  backend_->hand_over(at);
  predecessor_ = std::make_unique<Predecessor>(
      Predecessor{std::move(backend_), std::move(feeder_), at + kRampSeconds + kCloseMargin});
  backend_ = std::move(next->backend);
  feeder_ = std::move(next->feeder);
  feeder_format_ = backend_->format();
  moves_seen_ = backend_->moves();
  ++changes_;  // the output's rate as the run knows it changes here
}

// Not before its ramp has played, as its feeder last placed it.
void AudioOutput::close_predecessor(bool now) {
  if (!predecessor_) return;
  const double played = std::max(predecessor_->close_at, predecessor_->feeder->sound_ends_at());
  if (!now && audio::steady_now() < played) return;
  predecessor_->backend->close_stream();
  retire_figures(*predecessor_->feeder);
  retired_.underflows += predecessor_->backend->underflows();
  predecessor_.reset();
}

}  // namespace host
