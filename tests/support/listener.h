#pragma once
// A scripted listener: answers each tone, by its number in order of
// sounding, with a key after a delay from the tone's start.

#include <map>
#include <vector>

#include "host/sim/simulated_host.h"
#include "machine/machine.h"

namespace testing_support {

struct Tone {
  std::uint32_t divisor;
  machine::Cycles start, end;
};

struct Answer {
  std::vector<std::uint16_t> keys;  // pressed together
  double after_seconds = 0.5;
};

class Listener {
 public:
  explicit Listener(host::SimulatedHost& host) : host_(host) {
    host.on_wait([this](machine::Machine& m) { watch(m); });
  }
  void answer(int tone_number, Answer a) { answers_[tone_number] = std::move(a); }

 private:
  void watch(const machine::Machine& m) {
    const auto& changes = m.speaker_changes();
    for (; seen_ < changes.size(); ++seen_) {
      if (!changes[seen_].sounding) continue;
      const auto it = answers_.find(++tones_);
      if (it == answers_.end()) continue;
      const machine::Cycles at = changes[seen_].at + host::seconds(it->second.after_seconds);
      for (std::uint16_t key : it->second.keys) host_.key_at(at, key);
    }
  }

  host::SimulatedHost& host_;
  std::map<int, Answer> answers_;
  std::size_t seen_ = 0;
  int tones_ = 0;
};

// The tones that sounded, from the speaker timeline.
inline std::vector<Tone> tones_of(const machine::Machine& m) {
  std::vector<Tone> tones;
  for (const auto& c : m.speaker_changes()) {
    if (!tones.empty() && tones.back().end == 0) tones.back().end = c.at;
    if (c.sounding) tones.push_back(Tone{c.divisor, c.at, 0});
  }
  return tones;
}

inline std::uint32_t divisor_of(int hz) {
  return 1193180u / static_cast<std::uint32_t>(hz);
}

}  // namespace testing_support
