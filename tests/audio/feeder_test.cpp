// The feeder on a stream with a long queue, in the test's own time: the
// stream keeps a quarter of a second ahead of what plays and asks for a
// tenth at a time, as the sound server's stream does, and takes writes over
// what it holds. What it has played is what a listener heard.

#include "host/audio/feeder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/audio/backend.h"
#include "host/tone/tone_renderer.h"

namespace {

using host::audio::Feeder;
using host::audio::QueuedChange;

constexpr int kRate = 48000;
constexpr double kLatency = 0.060;  // machine time to the output
constexpr double kLead = host::audio::kWriteLead;
constexpr std::int64_t kTarget = kRate / 4;    // frames queued ahead of what plays
constexpr std::int64_t kRequest = kRate / 10;  // frames asked for at a time
constexpr std::uint32_t kDivisor = 1193;       // 1000 Hz

machine::Cycles cycles(double seconds) {
  return std::llround(seconds * host::kTimerHz);
}

// The change that sounds at `seconds` of the test's clock.
QueuedChange change_due(double seconds, bool sounding) {
  return {{cycles(seconds - kLatency), sounding, sounding ? kDivisor : 0u}, false};
}

class QueuedStream final : public host::audio::StreamWriter {
 public:
  explicit QueuedStream(Feeder& feeder) : feeder_(feeder) {}

  // The stream opens at the test's time 0 and fills its queue before it plays.
  void open() {
    feeder_.restart();
    request(kTarget, std::numeric_limits<double>::quiet_NaN());
  }
  // The clock runs on to `seconds`, a millisecond at a time; the stream
  // plays, asks for more where its queue runs low, reports its timing every
  // 10 ms, and after each request and report takes the changes waiting, as
  // the server's stream does.
  void run_to(double seconds) {
    while (now_ < seconds - 1e-9) {
      now_ += 0.001;
      played_ += kRate / 1000;
      const bool low = static_cast<std::int64_t>(heard_.size()) - played_ <= kTarget - kRequest;
      if (low) request(kRequest, plays_next());
      if (low || played_ % (kRate / 100) == 0) take_now();
    }
  }
  // What the program thread does once it has handed changes over.
  void take_now() { feeder_.take_now(now_ + kLead, plays_next(), *this); }
  void end_now() { feeder_.end_from(now_ + kLead, plays_next(), *this); }
  // The stream stands still for a while (its output takes it in late, as
  // one that the server moved), and asks for nothing meanwhile.
  void stand_still(double seconds) { now_ += seconds; }

  void write_at(std::int64_t frame, const float* samples, std::size_t frames) override {
    if (frame < played_) ++late_writes;
    const auto end = static_cast<std::size_t>(frame) + frames;
    if (heard_.size() < end) heard_.resize(end);
    std::copy(samples, samples + frames, heard_.begin() + frame);
  }

  // The loudest sample played between two times, in seconds of the
  // stream's frames (the test's time where the stream never stood still).
  double peak(double from, double to) const {
    double p = 0;
    const std::int64_t end = std::min<std::int64_t>(std::llround(to * kRate), played_);
    for (std::int64_t i = std::llround(from * kRate); i < end; ++i) {
      p = std::max(p, static_cast<double>(std::fabs(heard_[static_cast<std::size_t>(i)])));
    }
    return p;
  }
  // The first time at which anything sounded.
  double first_sound() const {
    for (std::int64_t i = 0; i < played_; ++i) {
      if (heard_[static_cast<std::size_t>(i)] != 0.0f) return static_cast<double>(i) / kRate;
    }
    return -1;
  }

  int late_writes = 0;

 private:
  double plays_next() const {
    return now_ + static_cast<double>(static_cast<std::int64_t>(heard_.size()) - played_) / kRate;
  }
  void request(std::int64_t frames, double plays_at) {
    std::vector<float> part(static_cast<std::size_t>(frames));
    feeder_.fill(part.data(), part.size(), plays_at);
    heard_.insert(heard_.end(), part.begin(), part.end());
  }

  Feeder& feeder_;
  std::vector<float> heard_;
  std::int64_t played_ = 0;
  double now_ = 0;
};

struct Rig {
  Feeder feeder{kRate, 1, 0.0, kLatency, host::kDefaultPeak, 1u, true};
  QueuedStream stream{feeder};

  // The stream open and playing, a tone from 0.3 s, played up to `until`.
  void sound_until(double until) {
    stream.open();
    feeder.send(change_due(0.300, true));
    stream.take_now();
    stream.run_to(until);
  }
};

constexpr double kSounding = 0.2;  // a level that only a sounding tone reaches

// A tone handed over while the stream fills its queue, before it plays,
// sounds at its time, written over the silence queued meanwhile, not behind
// that queue.
TEST(FeederTest, AToneWaitingForTheStartSoundsAtItsTime) {
  Rig rig;
  rig.feeder.send(change_due(0.100, true));
  rig.feeder.send(change_due(0.600, false));
  rig.stream.open();
  rig.stream.run_to(1.0);
  EXPECT_NEAR(rig.stream.first_sound(), 0.100, 0.002);
  EXPECT_GT(rig.stream.peak(0.13, 0.58), kSounding);
  EXPECT_EQ(rig.stream.late_writes, 0);
}

// A change handed over while the stream plays goes over its queue at the
// change's time, a quarter of a second before the queue's end.
TEST(FeederTest, AChangeWhilePlayingSoundsAtItsTime) {
  Rig rig;
  rig.stream.open();
  rig.stream.run_to(0.5);
  rig.feeder.send(change_due(0.560, true));
  rig.stream.take_now();
  rig.stream.run_to(1.0);
  EXPECT_NEAR(rig.stream.first_sound(), 0.560, 0.002);
  EXPECT_EQ(rig.stream.late_writes, 0);
}

// A silence at once ramps the tone out a moment from now; a change written
// over the queue after it (the program's own end of the tone) must not
// bring the tone back from a state kept before the silence.
TEST(FeederTest, ASilenceAtOnceHoldsThroughLaterWrites) {
  Rig rig;
  rig.sound_until(1.0);
  rig.stream.end_now();
  rig.feeder.send(change_due(1.030, false));
  rig.stream.take_now();
  rig.stream.run_to(1.5);
  EXPECT_GT(rig.stream.peak(0.9, 1.0), kSounding);
  const double silent_from = 1.0 + kLead + host::kEndRampSeconds + 0.001;
  EXPECT_EQ(rig.stream.peak(silent_from, 1.5), 0.0);
  EXPECT_EQ(rig.stream.late_writes, 0);
}

// A silence at once after the stream stood still falls where the stream
// stands now, not where it would stand had it played on: there the queue
// had run out, and the tone would sound on behind the write over it.
TEST(FeederTest, ASilenceAtOnceAfterTheStreamStoodStillFallsAtItsTime) {
  Rig rig;
  rig.sound_until(0.5);
  rig.stream.stand_still(0.3);
  rig.stream.end_now();
  rig.stream.run_to(1.2);
  const double stood = 0.3;
  EXPECT_GT(rig.stream.peak(0.45, 0.5), kSounding);
  const double silent_from = 0.8 + kLead + host::kEndRampSeconds + 0.001 - stood;
  EXPECT_EQ(rig.stream.peak(silent_from, 1.2 - stood), 0.0);
  EXPECT_EQ(rig.stream.late_writes, 0);
}

// A long sequence handed over at once (the sound check's) sounds whole:
// the renderer takes no more than it has room for, the rest waits.
TEST(FeederTest, ALongSequenceHandedOverAtOnceSoundsWhole) {
  Rig rig;
  rig.stream.open();
  rig.stream.run_to(0.5);
  constexpr int kTones = 60;
  for (int k = 0; k < kTones; ++k) {
    rig.feeder.send(change_due(0.6 + 0.1 * k, true));
    rig.feeder.send(change_due(0.65 + 0.1 * k, false));
  }
  rig.stream.take_now();
  rig.stream.run_to(0.6 + 0.1 * kTones + 0.5);
  for (int k = 0; k < kTones; ++k) {
    const double on = 0.6 + 0.1 * k;
    EXPECT_GT(rig.stream.peak(on + 0.02, on + 0.05), kSounding) << "tone " << k;
    EXPECT_EQ(rig.stream.peak(on + 0.075, on + 0.1), 0.0) << "after tone " << k;
  }
  EXPECT_TRUE(rig.feeder.quiet());
}

}  // namespace
