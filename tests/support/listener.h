#pragma once
// A scripted listener: answers each tone, by its number in order of
// sounding, with a key after a delay from the tone's start.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "host/sim/simulated_host.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "sound/tone_generator.h"
#include "support/keys.h"
#include "support/rig.h"

namespace testing_support {

struct Tone {
  std::uint32_t divisor;
  machine::Cycles start, end;
};

struct Answer {
  std::vector<std::uint16_t> keys;  // pressed together
  double after_seconds = 0.5;
};

// A tone as a listener meets it: its number in order of requests, its
// pitch, and whether the output sounded it at all.
struct HeardTone {
  int number = 0;
  double pitch_hz = 0;
  bool sounds = true;
};
// The answer to a tone, or none.
using AnswerRule = std::function<std::optional<Answer>(const HeardTone&)>;

class Listener {
 public:
  explicit Listener(host::SimulatedHost& host) : host_(host) {
    host.on_wait([this](machine::Machine& m) { watch(m); });
  }
  void answer(int tone_number, Answer a) { answers_[tone_number] = std::move(a); }
  // Runs `extra` too at each wait, for a script that reacts to the machine.
  void also(host::SimulatedHost::Action extra) { extra_ = std::move(extra); }
  // The key given at the run-again prompt, each time it shows (0: none).
  void run_again_with(std::vector<std::uint16_t> keys) { run_again_ = std::move(keys); }
  // Answers each request of `tones` by `rule`, one that joins the tone
  // before it at the same pitch included: the generator's count restarts.
  void answer_by(const sound::ToneGenerator& tones, AnswerRule rule) {
    generator_ = &tones;
    rule_ = std::move(rule);
  }
  int requests() const { return requests_; }

 private:
  void watch(machine::Machine& m) {
    if (extra_) extra_(m);
    answer_run_again(m);
    if (generator_) answer_request(m);
    const auto& changes = m.speaker_changes();
    for (; seen_ < changes.size(); ++seen_) {
      if (!changes[seen_].sounding) continue;
      const auto it = answers_.find(++tones_);
      if (it == answers_.end()) continue;
      const machine::Cycles at =
          changes[seen_].at + host::cycles_for_seconds(it->second.after_seconds);
      for (std::uint16_t key : it->second.keys) host_.key_at(at, key);
    }
  }

  void answer_request(machine::Machine& m) {
    const std::uint16_t remaining = generator_->remaining();
    if (remaining > last_remaining_) {
      const std::uint32_t divisor = m.speaker().divisor;
      const HeardTone tone{++requests_, sound::pitch_of(divisor),
                           sound::can_sound(divisor, m.speaker_output_rate())};
      if (const auto a = rule_(tone)) {
        for (std::uint16_t key : a->keys) {
          host_.key_at(m.now() + host::cycles_for_seconds(a->after_seconds), key);
        }
      }
    }
    last_remaining_ = remaining;
  }

  // The prompt stands on row 15 from column 20, or lower under notes, with
  // the cursor below it.
  void answer_run_again(const machine::Machine& m) {
    const auto& v = m.video();
    const int r = v.cursor_row();
    const bool shown = r >= 15 && v.cell(r - 1, 20).code == 'R' && v.cell(r - 1, 48).code == '?';
    if (shown && !prompt_seen_ && rounds_ < run_again_.size()) {
      host_.key_at(host_.now() + host::cycles_for_seconds(0.5), run_again_[rounds_++]);
    }
    prompt_seen_ = shown;
  }

  host::SimulatedHost& host_;
  host::SimulatedHost::Action extra_;
  std::vector<std::uint16_t> run_again_{0x316E};  // 'n'
  std::size_t rounds_ = 0;
  bool prompt_seen_ = false;
  std::map<int, Answer> answers_;
  const sound::ToneGenerator* generator_ = nullptr;
  AnswerRule rule_;
  std::uint16_t last_remaining_ = 0;
  int requests_ = 0;
  std::size_t seen_ = 0;
  int tones_ = 0;
};

// The whole program with a listener who presses Enter on the opening
// screen at 0.1 s and types `name` (empty by default) from 0.2 s on.
struct ListenerRig : ProgramRig {
  explicit ListenerRig(const std::string& name = "") : listener(host) {
    host.key_at(host::cycles_for_seconds(0.1), kEnter);
    double at = 0.2;  // one key every 20 ms, so that the type-ahead buffer never fills
    for (char c : name) {
      host.key_at(host::cycles_for_seconds(at), machine::key_word(static_cast<std::uint8_t>(c), 0));
      at += 0.02;
    }
    host.key_at(host::cycles_for_seconds(at), kEnter);
  }
  Listener listener;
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

}  // namespace testing_support
