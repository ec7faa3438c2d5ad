// The sound card's behaviour on a back end of the test's own: when the
// stream opens and closes, how a lost output ends the run, which channels
// carry the tone, and how the end ramps a sounding tone out at once.

#include "host/audio/audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/backend.h"
#include "host/audio/steady.h"
#include "host/sim/simulated_host.h"

namespace {

using host::AudioOptions;
using host::AudioOutput;
using host::audio::SampleSource;

constexpr int kRate = 48000;
constexpr std::size_t kFrames = 480;  // one fill: 10 ms

// A stream that the test pulls by hand (or from a thread of its own).
class FakeBackend final : public host::audio::Backend {
 public:
  const host::audio::StreamFormat& format() const override { return format_; }
  bool open_stream(SampleSource& pulled, std::string& error) override {
    if (refuse) {
      error = "the test refused it";
      return false;
    }
    const std::lock_guard<std::mutex> hold(lock);
    source = &pulled;
    ++opens;
    note_progress();
    return true;
  }
  // As a real back end does, the close waits for a pull under way.
  void close_stream() override {
    const std::lock_guard<std::mutex> hold(lock);
    source = nullptr;
    paused = false;
  }
  // A paused stream is pulled no more; it plays on unless told it cannot.
  bool pause_stream() override {
    paused = pausable;
    return paused;
  }
  bool resume_stream() override {
    if (!resumable) return false;
    paused = false;
    note_progress();
    return true;
  }
  bool stream_paused() const override { return paused; }
  bool stream_open() const override {
    const std::lock_guard<std::mutex> hold(lock);
    return source != nullptr;
  }
  void lose() { mark_lost("the test took it away"); }
  void move() { note_moved(); }
  // The stream's position last moved `seconds` ago.
  void stand_still_for(double seconds) { note_progress(host::audio::steady_now() - seconds); }

  // Pulls one fill of stereo frames, played `queued` seconds from now.
  std::vector<float> pull() {
    const std::lock_guard<std::mutex> hold(lock);
    std::vector<float> out(source != nullptr ? kFrames * 2 : 0);
    if (source != nullptr) source->fill(out.data(), kFrames, host::audio::steady_now() + queued);
    return out;
  }

  host::audio::StreamFormat format_{kRate, 2, "fake", "fake", "a test's", 0, 1, ""};
  mutable std::mutex lock;
  SampleSource* source = nullptr;
  bool refuse = false;
  double queued = 0.030;
  bool pausable = false;
  bool resumable = true;
  bool paused = false;
  int opens = 0;
};

struct Rig {
  explicit Rig(const AudioOptions& options = {}) {
    auto owned = std::make_unique<FakeBackend>();
    fake = owned.get();
    output = AudioOutput::on_backend(std::move(owned), options, std::chrono::steady_clock::now());
  }
  // Nobody pulls any more: the end has nothing to wait for.
  ~Rig() { fake->close_stream(); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  // The speaker on at a divisor, or off, through the timer's ports.
  void speaker(bool on, std::uint16_t divisor = 238) {
    if (on) {
      machine.out(0x43, 0xB6);
      machine.out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
      machine.out(0x42, static_cast<std::uint8_t>(divisor >> 8));
    }
    machine.out(0x61, on ? 0x03 : 0x00);
    output->follow(machine);
  }
  // Pulls until the stream has rendered `seconds` of sound.
  std::vector<float> pull_for(double seconds) {
    std::vector<float> all;
    for (int i = 0; i < std::lround(seconds * 100); ++i) {
      const auto part = fake->pull();
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }

  host::SimulatedHost host;
  machine::Machine machine{host};
  FakeBackend* fake = nullptr;
  std::unique_ptr<AudioOutput> output;
};

double peak(const std::vector<float>& samples, int channel) {
  double p = 0;
  for (std::size_t i = static_cast<std::size_t>(channel); i < samples.size(); i += 2) {
    p = std::max(p, static_cast<double>(std::fabs(samples[i])));
  }
  return p;
}

TEST(AudioOutputTest, StreamOpensAtTheFirstKeyOrSoundAndClosesWhenQuiet) {
  AudioOptions options;
  options.idle_stop = 0.0;
  Rig rig(options);
  EXPECT_FALSE(rig.fake->stream_open()) << "no stream at a screen";
  rig.output->stay_ready();
  EXPECT_TRUE(rig.fake->stream_open()) << "a key opens it";
  rig.output->follow(rig.machine);
  EXPECT_FALSE(rig.fake->stream_open()) << "quiet past the idle time closes it";
  rig.speaker(true);
  EXPECT_TRUE(rig.fake->stream_open()) << "a sound opens it";
  EXPECT_GT(peak(rig.pull_for(0.2), 0), 0.2);
  rig.output->follow(rig.machine);
  EXPECT_TRUE(rig.fake->stream_open()) << "a sounding tone keeps it open";
  rig.speaker(false);
  rig.pull_for(0.2);
  rig.output->follow(rig.machine);
  EXPECT_FALSE(rig.fake->stream_open());
  EXPECT_EQ(rig.output->report().starts, 2);
}

// A stream with a long queue holds the tone's end for a while after it was
// rendered: closing it then would cut the tone short.
TEST(AudioOutputTest, AnIdleStreamClosesOnlyOnceItsLastSoundHasPlayed) {
  AudioOptions options;
  options.idle_stop = 0.0;
  Rig rig(options);
  rig.fake->queued = 0.250;
  rig.speaker(true);
  rig.pull_for(0.2);
  rig.speaker(false);
  rig.pull_for(0.1);
  rig.output->follow(rig.machine);
  EXPECT_TRUE(rig.fake->stream_open()) << "the tone's end is still queued";
  rig.pull_for(0.5);
  rig.output->follow(rig.machine);
  EXPECT_FALSE(rig.fake->stream_open()) << "played out, it closes";
}

// Where the back end can pause its stream, the idle pauses it and the next
// key or sound plays the same stream on; paused, its standing still is no
// loss. Where it cannot play on (the server dropped or moved it meanwhile),
// a new stream opens.
TEST(AudioOutputTest, AnIdleStreamPausesAndPlaysOnAtTheNextKeyOrSound) {
  AudioOptions options;
  options.idle_stop = 0.0;
  Rig rig(options);
  rig.fake->pausable = true;
  rig.output->stay_ready();
  rig.fake->pull();
  rig.output->follow(rig.machine);
  EXPECT_TRUE(rig.fake->paused) << "quiet past the idle time pauses it";
  EXPECT_TRUE(rig.fake->stream_open()) << "and keeps it";
  rig.fake->stand_still_for(10.0);
  EXPECT_NO_THROW(rig.output->check()) << "a paused stream stands still as it should";
  EXPECT_FALSE(rig.output->playing());
  rig.speaker(true);
  EXPECT_FALSE(rig.fake->paused) << "a sound plays it on";
  EXPECT_GT(peak(rig.pull_for(0.2), 0), 0.2) << "and the tone sounds";
  EXPECT_EQ(rig.fake->opens, 1) << "on the same stream";
  rig.speaker(false);
  rig.pull_for(0.2);
  rig.output->follow(rig.machine);
  ASSERT_TRUE(rig.fake->paused);
  rig.fake->resumable = false;
  rig.output->stay_ready();
  EXPECT_FALSE(rig.fake->paused);
  EXPECT_EQ(rig.fake->opens, 2) << "a new stream where the paused one cannot play on";
  EXPECT_EQ(rig.output->report().starts, 3);
}

TEST(AudioOutputTest, ALostOutputEndsTheRunWithOneSentence) {
  struct Case {
    const char* what;
    void (*lose)(Rig&);
    const char* sentence;
  };
  const Case cases[] = {
      {"the back end lost it", [](Rig& r) { r.fake->lose(); },
       "The sound output was lost: the test took it away."},
      {"the open stream's position stood still past its latency and a second",
       [](Rig& r) {
         r.speaker(true);
         r.fake->pull();  // it plays 30 ms after the fill
         r.fake->stand_still_for(1.1);
       },
       "The sound output was lost: the sound stream stopped playing."},
      {"the stream could not open", [](Rig& r) { r.fake->refuse = true; },
       "The sound output was lost: the test refused it."},
  };
  for (const Case& c : cases) {
    Rig rig;
    c.lose(rig);
    rig.speaker(true);
    try {
      rig.output->check();
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const machine::HostFailure& f) {
      EXPECT_EQ(f.sentence, c.sentence) << c.what;
    }
  }
}

// Standing still for less, or not asking for samples at all, is how a
// server with a long buffer (a sink with rewinds) plays: no loss.
TEST(AudioOutputTest, AStreamThatStandsStillBrieflyIsNotLost) {
  Rig rig;
  rig.speaker(true);
  rig.fake->pull();
  rig.fake->stand_still_for(0.9);
  EXPECT_NO_THROW(rig.output->check());
}

TEST(AudioOutputTest, OnlyTheChosenChannelsCarryTheTone) {
  struct Case {
    host::Ear ear;
    unsigned mask;  // the channels that carry it
  };
  for (const auto [ear, mask] :
       {Case{host::Ear::Left, 1u}, Case{host::Ear::Right, 2u}, Case{host::Ear::Both, 3u}}) {
    AudioOptions options;
    options.ear = ear;
    Rig rig(options);
    rig.speaker(true);
    const auto samples = rig.pull_for(0.2);
    for (int channel : {0, 1}) {
      const bool carries = (mask >> channel & 1u) != 0;
      EXPECT_EQ(peak(samples, channel) > 0.2, carries) << "mask " << mask << " channel " << channel;
      if (!carries) {
        EXPECT_EQ(peak(samples, channel), 0.0) << "silence is exact";
      }
    }
  }
}

// The end ramps out a tone that would sound on at the first sample not yet
// rendered: one ramp after the fill that takes it, and silence after.
TEST(AudioOutputTest, TheEndRampsASoundingToneOutAtOnce) {
  Rig rig;
  rig.speaker(true);
  std::vector<float> rendered;
  std::atomic<std::size_t> frames{0};
  std::atomic<bool> done{false};
  std::thread stream([&] {
    while (!done) {
      const auto part = rig.fake->pull();
      rendered.insert(rendered.end(), part.begin(), part.end());
      frames += kFrames;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  while (frames < static_cast<std::size_t>(kRate / 5)) std::this_thread::yield();
  const std::size_t at_end = frames;
  rig.output->finish();
  done = true;
  stream.join();
  std::size_t last_sound = 0;
  for (std::size_t i = 0; i < rendered.size(); i += 2) {
    if (rendered[i] != 0.0f) last_sound = i / 2;
  }
  EXPECT_GT(last_sound, static_cast<std::size_t>(kRate / 10)) << "the tone sounded";
  EXPECT_LT(last_sound, at_end + 2 * kFrames + static_cast<std::size_t>(kRate / 50))
      << "ramped out within one ramp of the next fills";
  EXPECT_FALSE(rig.fake->stream_open());
}

}  // namespace

// Each move of the stream is told once, so a run that asks as it goes
// learns only of the changes in its own time.
TEST(AudioOutputTest, EachMoveOfTheStreamIsToldOnce) {
  Rig rig;
  rig.output->stay_ready();
  EXPECT_FALSE(rig.output->take_output_change());
  rig.fake->move();
  EXPECT_TRUE(rig.output->take_output_change());
  EXPECT_FALSE(rig.output->take_output_change()) << "told once";
  rig.fake->move();
  rig.output->follow(rig.machine);
  EXPECT_TRUE(rig.output->take_output_change()) << "the next move, seen at a follow";
  EXPECT_TRUE(rig.output->report().output_changed) << "the report tells of the whole life";
}
