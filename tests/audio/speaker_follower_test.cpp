// The follower against the real machine's timeline, which rewrites and drops
// its newest entry while time stands at its stamp: whatever the program does
// and however often the host looks, the changes handed on describe the same
// speaker as the machine's own timeline, and the follower knows beforehand
// whether it has anything to hand on.

#include "host/speaker/speaker_follower.h"

#include <gtest/gtest.h>

#include <random>

#include "host/sim/simulated_host.h"

namespace {

using machine::SpeakerChange;

// What the speaker does, change by change, with repeats of the same state
// and a leading silence left out.
std::vector<SpeakerChange> effective(const std::vector<SpeakerChange>& timeline) {
  std::vector<SpeakerChange> out;
  for (const SpeakerChange& c : timeline) {
    const bool same = out.empty()
                          ? !c.sounding
                          : out.back().sounding == c.sounding && out.back().divisor == c.divisor;
    if (!same) out.push_back(c);
  }
  return out;
}

// The taker's rule: a change at the same stamp as the last takes its place.
struct Taker {
  std::vector<SpeakerChange> timeline;
  void operator()(const SpeakerChange& c) {
    ASSERT_TRUE(timeline.empty() || c.at >= timeline.back().at);
    if (!timeline.empty() && timeline.back().at == c.at) {
      timeline.back() = c;
    } else {
      timeline.push_back(c);
    }
  }
};

void write_divisor(machine::Machine& m, std::uint16_t divisor) {
  m.out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  m.out(0x42, static_cast<std::uint8_t>(divisor >> 8));
}

TEST(SpeakerFollower, HandsOnTheMachinesTimelineThroughRewritesAtOneStamp) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    host::SimulatedHost sim;
    machine::Machine m(sim);
    sim.attach(m);
    m.out(0x43, 0xB6);
    host::SpeakerFollower follower;
    Taker taker;
    for (int step = 0; step < 3000; ++step) {
      switch (random() % 6) {
        case 0:
          m.idle();  // time moves on
          break;
        case 1:
          m.out(0x61, 0x03);
          break;
        case 2:
          m.out(0x61, 0x00);
          break;
        case 3:
          write_divisor(m, static_cast<std::uint16_t>(random() % 3 ? 59 + random() % 3 : 1491));
          break;
        default: {
          // behind() says beforehand whether follow() sends anything.
          const bool behind = follower.behind(m.speaker_changes());
          int sent = 0;
          follower.follow(m.speaker_changes(), [&](const SpeakerChange& c) {
            taker(c);
            ++sent;
          });
          ASSERT_EQ(behind, sent > 0);
          ASSERT_FALSE(follower.behind(m.speaker_changes()));
          ASSERT_EQ(effective(taker.timeline), effective(m.speaker_changes()));
          break;
        }
      }
    }
    EXPECT_GT(m.speaker_changes().size(), 100u);
  }
}

}  // namespace
