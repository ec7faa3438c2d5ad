// The mapping of machine time onto a simulated device clock that runs off
// its nominal rate and reports its timing with jitter, in virtual time.

#include "host/audio/stamp_mapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "host/tone/tone_renderer.h"
#include "tests/support/test_tone.h"

namespace {

using host::audio::StampMapper;
using machine::Cycles;

constexpr int kRate = 96000;
constexpr double kLatency = 0.050;
constexpr double kEpoch = 1000.0;  // machine time 0 on the steady clock
constexpr std::int64_t kCallbackFrames = 480;

// A device whose frame F plays at kEpoch + F / (rate * (1 + drift)) and whose
// callbacks, every kCallbackFrames, report that time with +-jitter.
struct Device {
  double drift;
  double jitter;
  std::mt19937 random{11};
  std::int64_t next_frame = 0;
  double offset = 0.0;  // seconds added to every play time after a lost buffer

  double plays_at(std::int64_t frame) const {
    return kEpoch + offset + static_cast<double>(frame) / (kRate * (1 + drift));
  }
  // One callback: the mapper sees its reading; returns its first frame.
  std::int64_t callback(StampMapper& mapper) {
    std::uniform_real_distribution<double> noise(-jitter, jitter);
    const std::int64_t frame = next_frame;
    mapper.observe(frame, plays_at(frame) + noise(random));
    next_frame += kCallbackFrames;
    return frame;
  }
  // The machine time at which a frame's callback runs: the frame plays
  // `ahead` seconds later, and a change is followed `ahead` seconds after
  // it, so the mapper gets each change well within the latency.
  double now(std::int64_t frame) const { return plays_at(frame) - 0.030; }
};

Cycles cycles_at(double steady) {
  return static_cast<Cycles>(std::llround((steady - kEpoch) * machine::kCyclesPerSecond));
}

// Over an hour of tones on a clock 200 ppm fast, with a millisecond of
// jitter in every reading, each change sounds within a millisecond of its
// time plus the latency, and each tone lasts its length in cycles rounded to
// the sample.
TEST(StampMapper, FollowsADriftingDeviceClockWithExactLengths) {
  for (double drift : {200e-6, -200e-6}) {
    SCOPED_TRACE(::testing::Message() << "drift " << drift);
    Device device{drift, 0.001};
    StampMapper mapper(kRate, kEpoch, kLatency);
    const Cycles length = testing_support::kTestToneCycles;
    double worst = 0;
    int tones = 0;
    // The stream runs for a second before the first tone: the line settles
    // on the mean of its first readings.
    for (int i = 0; i < 200; ++i) device.callback(mapper);
    while (device.now(device.next_frame) < kEpoch + 3600) {
      const std::int64_t frame = device.callback(mapper);
      if (frame % (kRate * 4) != kCallbackFrames * 300) continue;  // a tone every 4 s or so
      const Cycles start = cycles_at(device.now(frame));
      const std::int64_t first = mapper.place(start, true, frame + kCallbackFrames);
      for (int i = 0; i < 540; ++i) device.callback(mapper);  // the tone sounds on
      const std::int64_t last = mapper.place(start + length, false, device.next_frame);
      EXPECT_EQ(last - first, host::sample_at_cycle(length, kRate));
      for (auto [at, placed] : {std::pair{start, first}, std::pair{start + length, last}}) {
        const double due = kEpoch + static_cast<double>(at) / machine::kCyclesPerSecond + kLatency;
        worst = std::max(worst, std::fabs(device.plays_at(placed) - due));
      }
      ++tones;
    }
    EXPECT_GT(tones, 800);
    EXPECT_LE(worst, 0.001);
    EXPECT_EQ(mapper.late_changes(), 0);
  }
}

// After the stream has lost a buffer's worth of time the mapping starts
// again from the next reading, and a change that comes too late to sound on
// time sounds at once and is counted.
TEST(StampMapper, ALostBufferRestartsTheLineAndLateChangesSoundAtOnce) {
  Device device{0.0, 0.0002};
  StampMapper mapper(kRate, kEpoch, kLatency);
  for (int i = 0; i < 200; ++i) device.callback(mapper);
  device.offset = 0.040;
  const std::int64_t frame = device.callback(mapper);
  const Cycles at = cycles_at(device.now(frame) + 0.005);
  const std::int64_t placed = mapper.place(at, true, frame + kCallbackFrames);
  const double due = kEpoch + static_cast<double>(at) / machine::kCyclesPerSecond + kLatency;
  EXPECT_NEAR(device.plays_at(placed), due, 0.0005);

  const std::int64_t next = device.callback(mapper);
  const Cycles stale = cycles_at(device.now(next) - 0.100);
  EXPECT_EQ(mapper.place(stale, false, next + kCallbackFrames), next + kCallbackFrames);
  EXPECT_EQ(mapper.late_changes(), 1);
}

// The device's readings move by 4 ms while a tone sounds, as they do while
// the stream settles after its start or when the machine is loaded: the
// tone keeps its length, and the next tone from silence sounds on the moved
// line.
TEST(StampMapper, AToneKeepsItsLengthWhileTheLineMoves) {
  Device device{0.0, 0.0002};
  StampMapper mapper(kRate, kEpoch, kLatency);
  for (int i = 0; i < 200; ++i) device.callback(mapper);
  const std::int64_t frame = device.callback(mapper);
  const Cycles start = cycles_at(device.now(frame));
  const std::int64_t first = mapper.place(start, true, frame + kCallbackFrames);
  for (int i = 0; i < 100; ++i) device.callback(mapper);
  device.offset = 0.004;
  for (int i = 0; i < 440; ++i) device.callback(mapper);
  const Cycles length = testing_support::kTestToneCycles;
  EXPECT_EQ(mapper.place(start + length, false, device.next_frame) - first,
            host::sample_at_cycle(length, kRate));

  const std::int64_t later = device.callback(mapper);
  const Cycles next = cycles_at(device.now(later));
  const double due = kEpoch + static_cast<double>(next) / machine::kCyclesPerSecond + kLatency;
  EXPECT_NEAR(device.plays_at(mapper.place(next, true, later + kCallbackFrames)), due, 0.0005);
  EXPECT_EQ(mapper.late_changes(), 0);
}

// The stream stops while all is quiet and starts again three seconds
// later: the line starts afresh from the first reading, a tone that waited
// for it sounds at once, counted apart from late changes with how late it
// was, and keeps its length; once the stream runs, late is late again.
TEST(StampMapper, AStartAgainBeginsANewLineAndTheToneThatWaitedKeepsItsLength) {
  Device device{0.0, 0.0002};
  StampMapper mapper(kRate, kEpoch, kLatency);
  for (int i = 0; i < 200; ++i) device.callback(mapper);
  mapper.restart();
  device.offset = 3.0;
  const std::int64_t frame = device.callback(mapper);
  const std::int64_t first_free = frame + kCallbackFrames;
  const Cycles start = cycles_at(device.plays_at(first_free) - kLatency - 0.002);
  EXPECT_EQ(mapper.place(start, true, first_free), first_free);
  EXPECT_EQ(mapper.late_changes(), 0);
  EXPECT_EQ(mapper.held_late(), 1);
  EXPECT_NEAR(mapper.held_delay(), 0.002, 0.0003);

  const Cycles length = testing_support::kTestToneCycles;
  for (int i = 0; i < 540; ++i) device.callback(mapper);
  const std::int64_t end = mapper.place(start + length, false, device.next_frame);
  EXPECT_EQ(end - first_free, host::sample_at_cycle(length, kRate));

  for (int i = 0; i < 40; ++i) device.callback(mapper);  // past the end, as changes come
  const Cycles next = cycles_at(device.plays_at(device.next_frame) - kLatency - 0.002);
  const std::int64_t again = mapper.place(next, true, device.next_frame);
  EXPECT_EQ(again, device.next_frame);
  EXPECT_EQ(mapper.late_changes(), 1);
  EXPECT_EQ(mapper.held_late(), 1);
}

}  // namespace

namespace {

// The server takes 1.5 s to start playing a new stream (a sink with a long
// buffer plays out what it holds first): the three short tones made
// meanwhile all wait for the first reading. Each keeps its length and its
// distance from the tone before, none is lost; the tone after them comes
// back to the line through its gap, no nearer than the shortest gap to the
// last one,
// and one after a gap as long as the wait sounds on the line.
TEST(StampMapper, TonesThatWaitedForAStartKeepTheirLengthsAndGaps) {
  Device device{0.0, 0.0002};
  StampMapper mapper(kRate, kEpoch, kLatency);
  mapper.restart();
  device.offset = 1.5;
  const Cycles tone = machine::kCyclesPerSecond / 5;  // 0.2 s, then as much silence
  const std::int64_t first_free = device.callback(mapper) + kCallbackFrames;
  std::vector<std::int64_t> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(mapper.place(i * tone, i % 2 == 0, first_free));
  for (int i = 1; i < 6; ++i) {
    EXPECT_EQ(frames[i] - frames[i - 1], host::sample_at_cycle(tone, kRate)) << i;
  }
  EXPECT_EQ(mapper.late_changes(), 0);
  EXPECT_EQ(mapper.held_late(), 6);

  for (int i = 0; i < 10; ++i) device.callback(mapper);
  const std::int64_t back = mapper.place(6 * tone, true, device.next_frame);
  EXPECT_EQ(back - frames[5], std::llround(StampMapper::kShortestGap * kRate));
  const std::int64_t back_end = mapper.place(7 * tone, false, device.next_frame);
  EXPECT_EQ(back_end - back, host::sample_at_cycle(tone, kRate));
  const Cycles later = cycles_at(device.now(device.next_frame)) + 10 * tone;
  const std::int64_t on_line = mapper.place(later, true, device.next_frame);
  const double due = kEpoch + static_cast<double>(later) / machine::kCyclesPerSecond + kLatency;
  EXPECT_NEAR(device.plays_at(on_line), due, 0.0005);
  EXPECT_EQ(mapper.late_changes(), 0);
}

}  // namespace
