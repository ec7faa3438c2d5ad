#pragma once
// The machine's host in a web page: machine time follows the page's clock,
// which is the audio clock while sound runs; the screen is the page's
// text; key events become key words (a key held down counts once: the
// page's key handler in host/web/page/ drops the browser's auto-repeats);
// the speaker's timeline goes to the audio worklet. Waiting hands control
// back to the browser, so the page never blocks.

#include <chrono>
#include <cstdint>
#include <string>

#include "host/pacing/pacer.h"
#include "host/speaker/speaker_follower.h"
#include "host/web/screen_runs.h"
#include "host/web/screen_sentences.h"
#include "machine/machine.h"

namespace host::web {

// The page's clock, in seconds from the page's load: the audio clock while
// the sound runs, the page's own before it starts and while it is
// suspended, going on from where it stood at each switch; it stands still
// while the speaker's changes wait for the sound to run (page.js).
struct PageClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<PageClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

class WebHost : public machine::Host {
 public:
  void attach(machine::Machine& m) { machine_ = &m; }

  machine::Cycles now() override;
  // Shows the screen and sends the speaker's changes; unless the pacer
  // grants `due` at once, yields to the browser until it can, or until a
  // key arrives.
  void wait_until(machine::Cycles due) override;

  // Shows the last frame and sends the last changes.
  void finish();

 private:
  // Where machine time meets the audio context's frames (page-sound.js).
  struct AudioAnchor {
    std::int64_t frame = 0;  // the frame at which machine time `at` sounds
    machine::Cycles at = 0;
    int rate = 0;
    std::int64_t earliest = 0;  // the earliest frame a change may still take
    bool read(bool starting);
  };

  void show();
  void show_cursor();
  void say();
  void follow_speaker();
  bool take_input();

  machine::Machine* machine_ = nullptr;
  ShownRows shown_;
  Announcer announcer_;
  std::uint64_t drawn_generation_ = ~std::uint64_t{0};
  SpeakerFollower follower_;
  bool run_sounding_ = false;
  std::int64_t held_ = 0;        // frames the current run is held back
  std::int64_t last_frame_ = 0;  // the frame of the last change sent
  BasicPacer<PageClock> pacer_{PageClock::time_point{}};
};

}  // namespace host::web
