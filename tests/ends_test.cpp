// The ends of the program: reports, the screen afterwards and what is put back.

#include <gtest/gtest.h>

#include <functional>

#include "support/keys.h"
#include "support/listener.h"
#include "support/rig.h"

namespace {

using machine::Cycles;
using testing_support::Answer;
using testing_support::Listener;
using testing_support::ProgramRig;
using testing_support::row_text;
using testing_support::tones_of;

using testing_support::kEnter;
const std::uint16_t kY = testing_support::kUpperY;

// The row (1-based) whose text starts with `prefix`, or 0.
int row_starting_with(const machine::Machine& m, const std::string& prefix) {
  for (int row = 1; row <= 25; ++row) {
    if (row_text(m, row).rfind(prefix, 0) == 0) return row;
  }
  return 0;
}

// What every end leaves: the cursor shown with its normal shape, the speaker
// silent, the timer at its normal rate and the taken services put back.
void expect_put_back(const machine::Machine& m, const sound::ToneGenerator& tones) {
  EXPECT_EQ(m.video().cursor_shape(), (machine::CursorShape{6, 7}));
  EXPECT_FALSE(m.speaker().sounding);
  EXPECT_EQ(m.timer_period(), 65536u);
  EXPECT_EQ(tones.remaining(), 0);
  for (int vector : {0x00, 0x04, machine::kBreakInterrupt}) {
    EXPECT_FALSE(m.vector(vector)) << "interrupt " << vector << " put back";
  }
}

void expect_machine_put_back(const machine::Machine& m, const sound::ToneGenerator& tones) {
  EXPECT_TRUE(m.ended());
  EXPECT_EQ(m.exit_code(), 0);
  expect_put_back(m, tones);
}

using EndsRig = testing_support::ListenerRig;

TEST(EndsTest, RefusedToneRequestReportsItsStep) {
  EndsRig rig;
  rig.listener.answer(1, Answer{{kEnter}, 3.0});
  rig.host.at(host::cycles_for_seconds(1.0),
              [&](machine::Machine&) { rig.session().coarse_step_hz = 0; });
  EXPECT_EQ(rig.run(), 0);
  const int row = row_starting_with(rig.machine, "Illegal function call in line 170");
  ASSERT_EQ(row, 5);
  EXPECT_EQ(row_text(rig.machine, row).substr(33), std::string(47, ' '));
  EXPECT_EQ(row_text(rig.machine, row + 1), testing_support::blank_row());
  EXPECT_EQ(testing_support::attribute_at(rig.machine, row, 1),
            rig.program.services().console.text_attribute());
  EXPECT_EQ(rig.machine.video().cursor_row() + 1, row + 2);
  EXPECT_EQ(rig.machine.video().cursor_column(), 0);
  expect_machine_put_back(rig.machine, rig.program.services().tones);
}

// A Ctrl-Break while a tone request waits for the tone before it is found by
// that request: the break report, and the program ends.
TEST(EndsTest, BreakWhileARequestWaitsEndsWithTheBreakReport) {
  struct Case {
    const char* name;
    int answered_tone;
    std::uint16_t key;
    int step;
  };
  const Case cases[] = {{"coarse", 1, kEnter, 170}, {"fine", 2, kY, 230}};
  for (const auto& c : cases) {
    EndsRig rig;
    rig.listener.answer(c.answered_tone, Answer{{c.key}, 0.3});
    // The answered tone starts near 0.1 s (coarse) or 4.6 s (fine); the break
    // comes while the next request waits for it to end.
    rig.host.break_at(host::cycles_for_seconds(c.answered_tone == 1 ? 1.5 : 5.9));
    EXPECT_EQ(rig.run(), 0) << c.name;
    const int row = row_starting_with(rig.machine, "*Break*");
    ASSERT_NE(row, 0) << c.name;
    EXPECT_EQ(row, 5) << c.name << ": below the row that the empty name left the cursor on";
    EXPECT_EQ(row_text(rig.machine, row), "*Break*" + std::string(73, ' ')) << c.name;
    EXPECT_EQ(rig.machine.video().cursor_row() + 1, std::min(row + 1, 24)) << c.name;
    EXPECT_EQ(rig.session().current_step(), c.step) << c.name;
    EXPECT_EQ(tones_of(rig.machine).size(), static_cast<std::size_t>(c.answered_tone)) << c.name;
    expect_machine_put_back(rig.machine, rig.program.services().tones);
  }
}

}  // namespace

namespace {

// Faults raised from interrupt time while a response window polls (step 180):
// each is reported with that step and every end still puts the machine back.
TEST(EndsTest, FaultsAtInterruptTimeAreReportedWithTheStep) {
  struct Case {
    const char* name;
    std::function<void(machine::Machine&)> fault;
    std::string report;
  };
  const Case cases[] = {
      {"divide trap", [](machine::Machine& m) { m.interrupt(0x00); },
       "Division by zero in line 180"},
      {"overflow trap", [](machine::Machine& m) { m.interrupt(0x04); }, "Overflow in line 180"},
      {"allocation failure", [](machine::Machine&) { throw std::bad_alloc(); },
       "Out of string space in line 180"},
  };
  for (const auto& c : cases) {
    EndsRig rig;
    rig.host.at(host::cycles_for_seconds(1.0), c.fault);
    EXPECT_EQ(rig.run(), 0) << c.name;
    EXPECT_NE(row_starting_with(rig.machine, c.report), 0) << c.name;
    expect_machine_put_back(rig.machine, rig.program.services().tones);
  }
}

TEST(EndsTest, ReportWithoutAStepAndUnknownCodes) {
  struct Case {
    int code, step;
    std::string report;
    int cursor_rows_below;  // the end of the report to the cursor
  };
  const Case cases[] = {
      {5, 0, "Illegal function call in line Internal Error - No Line Number", 1},
      {99, 250, "Unprintable error in line 250", 2},
  };
  for (const auto& c : cases) {
    testing_support::ServiceRig rig;
    lifecycle::Lifecycle life(rig.services);
    rig.con.move_cursor(3, 10);
    EXPECT_THROW(life.raise_error(c.code, c.step), machine::ProgramEnd);
    EXPECT_EQ(row_text(rig.machine, 4).substr(0, c.report.size()), c.report);
    EXPECT_EQ(rig.machine.video().cursor_row() + 1, 4 + c.cursor_rows_below);
  }
}

}  // namespace

namespace {

TEST(EndsTest, CtrlCOrCtrlBreakInTheNameEndsWithTheBreakReport) {
  for (bool by_break : {false, true}) {
    testing_support::ProgramRig rig;
    rig.host.key_at(host::cycles_for_seconds(0.1), kEnter);
    rig.host.key_at(host::cycles_for_seconds(0.2), testing_support::kUpperA);
    if (by_break) {
      rig.host.break_at(host::cycles_for_seconds(0.3));
    } else {
      rig.host.key_at(host::cycles_for_seconds(0.3), testing_support::kCtrlC);
    }
    EXPECT_EQ(rig.run(), 0);
    EXPECT_EQ(row_text(rig.machine, 3).substr(17, 26), "What is your first name? A");
    EXPECT_EQ(row_text(rig.machine, 4), "*Break*" + std::string(73, ' '));
    EXPECT_EQ(rig.machine.video().cursor_row() + 1, 5);
    EXPECT_EQ(rig.machine.video().cursor_column(), 0);
    EXPECT_EQ(rig.session().first_name, core::Text());
    expect_machine_put_back(rig.machine, rig.program.services().tones);
  }
}

}  // namespace

namespace {

// The host ends the run mid-tone, by a signal or by a failure of its own:
// the program puts back what it took and hands the end on to the host,
// with the failure's sentence as the host gave it.
TEST(EndsTest, AHostsEndMidTonePutsTheMachineBackAndPassesOn) {
  const std::function<void()> ends[] = {
      [] { throw machine::HostStop{15}; },
      [] { throw machine::HostFailure{"The sound output was lost: gone."}; },
  };
  for (std::size_t i = 0; i < std::size(ends); ++i) {
    EndsRig rig;
    rig.host.at(host::cycles_for_seconds(1.5), [&](machine::Machine& m) {
      ASSERT_TRUE(m.speaker().sounding);
      ends[i]();
    });
    try {
      rig.run();
      ADD_FAILURE() << "end " << i << " not passed on";
    } catch (const machine::HostStop& stop) {
      EXPECT_EQ(stop.signal, 15);
    } catch (const machine::HostFailure& failure) {
      EXPECT_EQ(failure.sentence, "The sound output was lost: gone.");
    }
    EXPECT_FALSE(rig.machine.ended()) << "end " << i;
    expect_put_back(rig.machine, rig.program.services().tones);
  }
}

}  // namespace
