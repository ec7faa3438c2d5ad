#pragma once
// The machine's host in a web page: machine time follows the page's clock,
// which is the audio clock once sound has started; the screen is the page's
// text; key events become key words; the speaker's timeline goes to the
// audio worklet. Waiting hands control back to the browser, so the page
// never blocks.

#include <cstdint>
#include <string>

#include "host/audio/speaker_follower.h"
#include "host/web/screen_runs.h"
#include "machine/machine.h"

namespace host::web {

class WebHost : public machine::Host {
 public:
  void attach(machine::Machine& m) { machine_ = &m; }

  machine::Cycles now() override;
  // Shows the screen and sends the speaker's changes, then yields to the
  // browser until `due` (or a little later, see kWakeInterval) or until a
  // key arrives.
  void wait_until(machine::Cycles due) override;

  // Shows the last frame and sends the last changes.
  void finish();
  // Why the host stopped the program, if it did.
  const std::string& failure() const { return failure_; }

  // Wakes sooner than this after the last one are put off to it when no
  // key arrives, as on the terminal: a tone's timer events come 1.7 ms
  // apart, and the machine delivers those that fell due meanwhile in order.
  static constexpr double kWakeInterval = 0.005;

 private:
  void show();
  void show_cursor();
  void follow_speaker();
  bool take_input();

  machine::Machine* machine_ = nullptr;
  ShownRows shown_;
  std::uint64_t drawn_generation_ = ~std::uint64_t{0};
  audio::SpeakerFollower follower_;
  bool run_sounding_ = false;
  std::int64_t held_ = 0;        // frames the current run is held back
  std::int64_t last_frame_ = 0;  // the frame of the last change sent
  double last_wake_ = 0;
  std::string failure_;
};

}  // namespace host::web
