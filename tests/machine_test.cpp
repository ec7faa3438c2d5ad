// The stand-in PC's timer, interrupt controller, speaker and time of day.

#include "machine/machine.h"

#include <gtest/gtest.h>

#include "host/sim/simulated_host.h"

namespace {

using machine::Cycles;

struct MachineRig {
  MachineRig() : m(host) { host.attach(m); }
  void run_until(Cycles t) {
    while (m.now() < t) m.idle();
  }
  host::SimulatedHost host;
  machine::Machine m;
};

TEST(MachineTest, ClockTickServiceCountsTicksAtTheNormalRate) {
  MachineRig rig;
  rig.run_until(100 * machine::kClockTickCycles);
  EXPECT_EQ(rig.m.ticks_since_midnight(), 100u);
  EXPECT_EQ(rig.m.timer_period(), 65536u);
}

TEST(MachineTest, ChannelZeroCountsFromANewCountAtOnce) {
  MachineRig rig;
  rig.run_until(1000);
  rig.m.out(0x40, 0x00);  // low byte first: nothing changes yet
  EXPECT_EQ(rig.m.timer_period(), 65536u);
  rig.m.out(0x40, 0x08);
  EXPECT_EQ(rig.m.timer_period(), 2048u);
  EXPECT_EQ(rig.m.next_timer_interrupt(), rig.m.now() + 2048);
  rig.m.out(0x40, 0x00);
  rig.m.out(0x40, 0x00);
  EXPECT_EQ(rig.m.timer_period(), 65536u) << "count 0 means 65536";
}

TEST(MachineTest, UnacknowledgedTimerInterruptHoldsBackTheNext) {
  MachineRig rig;
  int deliveries = 0;
  rig.m.set_vector(machine::kTimerInterrupt, [&] { ++deliveries; });  // never acknowledges
  rig.run_until(10 * machine::kClockTickCycles);
  EXPECT_EQ(deliveries, 1);
  rig.m.out(0x20, 0x20);  // end of interrupt: the request held back comes at once
  EXPECT_EQ(deliveries, 2);
}

TEST(MachineTest, DisabledInterruptsDeferDeliveryAndStopTime) {
  MachineRig rig;
  rig.m.disable_interrupts();
  const Cycles before = rig.m.now();
  rig.m.out(0x61, 0);
  EXPECT_EQ(rig.m.now(), before);
  rig.host.break_at(10);
  int breaks = 0;
  rig.m.set_vector(machine::kBreakInterrupt, [&] { ++breaks; });
  rig.m.idle();
  EXPECT_EQ(breaks, 0);
  rig.m.enable_interrupts();
  EXPECT_EQ(breaks, 1);
}

TEST(MachineTest, SpeakerSoundsOnlyWithBothBitsAndAProgrammedChannel) {
  MachineRig rig;
  rig.m.out(0x61, 0x03);
  EXPECT_FALSE(rig.m.speaker().sounding) << "channel 2 not programmed";
  rig.m.out(0x43, 0xB6);
  rig.m.out(0x42, 0xEE);
  rig.m.out(0x42, 0x00);
  EXPECT_TRUE(rig.m.speaker().sounding);
  EXPECT_EQ(rig.m.speaker().divisor, 238u);
  rig.run_until(rig.m.now() + 1000);
  rig.m.out(0x61, 0x01);
  EXPECT_FALSE(rig.m.speaker().sounding);
  ASSERT_EQ(rig.m.speaker_changes().size(), 2u) << "changes at one cycle count once";
  EXPECT_TRUE(rig.m.speaker_changes()[0].sounding);
  EXPECT_FALSE(rig.m.speaker_changes()[1].sounding);
}

TEST(MachineTest, SetTimeRefusesWhatIsNoTimeOfDay) {
  MachineRig rig;
  EXPECT_TRUE(rig.m.set_time({23, 59, 59, 0}));
  const std::uint32_t ticks = rig.m.ticks_since_midnight();
  for (machine::TimeOfDay bad : {machine::TimeOfDay{24, 0, 0, 0}, machine::TimeOfDay{0, 60, 0, 0},
                                 machine::TimeOfDay{0, 0, 60, 0}}) {
    EXPECT_FALSE(rig.m.set_time(bad));
    EXPECT_EQ(rig.m.ticks_since_midnight(), ticks);
  }
  const machine::TimeOfDay t = rig.m.get_time();
  EXPECT_EQ(t.hours * 3600 + t.minutes * 60 + t.seconds, 86399);
}

TEST(MachineTest, TypeAheadKeepsKeysAcrossTheProgramAndEndIsAnExitCode) {
  MachineRig rig;
  rig.m.key_arrived(machine::key_word('a', 0x1E));
  EXPECT_TRUE(rig.m.key_waiting());
  EXPECT_THROW(rig.m.terminate(0), machine::ProgramEnd);
  EXPECT_TRUE(rig.m.ended());
  EXPECT_EQ(rig.m.type_ahead().size(), 1u) << "keys left for whatever runs next";
}

}  // namespace

namespace {

// A host that jumps to each wait's end and counts the waits, with one key
// arriving at a given time.
class CountingHost final : public machine::Host {
 public:
  explicit CountingHost(Cycles key_at) : key_at_(key_at) {}
  void attach(machine::Machine& m) { machine_ = &m; }
  Cycles now() override { return now_; }
  void wait_until(Cycles due) override {
    ++waits;
    if (due >= key_at_ && now_ < key_at_) {
      now_ = key_at_;
      machine_->key_arrived(0x1C0D);
      return;
    }
    now_ = std::max(now_, due);
  }
  int waits = 0;

 private:
  Cycles key_at_;
  Cycles now_ = 0;
  machine::Machine* machine_ = nullptr;
};

// Ten seconds at a screen that only polls for a key: the host wakes about
// once a second, not for each of the 182 ticks, and when the key comes every
// tick up to it has been counted, as the clock then reads. A program that
// reads the clock as it polls is woken at every tick.
TEST(MachineTest, AnIdleSleepsThroughTicksThatNothingReads) {
  const Cycles key_at = 10 * machine::kCyclesPerSecond;
  const auto ticks_by_key = static_cast<std::uint32_t>(key_at / machine::kClockTickCycles);
  for (const bool reads_clock : {false, true}) {
    SCOPED_TRACE(reads_clock ? "reading the clock" : "polling only");
    CountingHost host(key_at);
    machine::Machine m(host);
    host.attach(m);
    while (!m.key_waiting()) {
      if (reads_clock) m.get_time();
    }
    EXPECT_EQ(m.ticks_since_midnight(), ticks_by_key);
    if (reads_clock) {
      EXPECT_GE(host.waits, static_cast<int>(ticks_by_key));
    } else {
      EXPECT_LE(host.waits, 12);
    }
  }
}

// While a tone holds the timer at its fast rate, every tick is delivered on
// its own time: the tone's length is counted in them.
TEST(MachineTest, AnIdleAtTheFastRateWakesForEveryTick) {
  CountingHost host(machine::kCyclesPerSecond);
  machine::Machine m(host);
  host.attach(m);
  m.out(0x40, 0x00);
  m.out(0x40, 0x08);
  while (!m.key_waiting()) {
  }
  EXPECT_GE(host.waits, static_cast<int>(machine::kCyclesPerSecond / 2048));
}

}  // namespace
