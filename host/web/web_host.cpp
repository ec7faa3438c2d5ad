#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>

#include "host/tone/tone_renderer.h"
#include "host/web/page_inputs.h"

// The page's side of the host: the functions of QvkPage (page.js) and
// QvkSound (page-sound.js).
EM_JS(double, qvk_clock_seconds, (), { return QvkSound.clock(); });
EM_ASYNC_JS(void, qvk_sleep, (double seconds), { await QvkPage.sleep(seconds); });
EM_JS(int, qvk_take_input, (), { return QvkPage.takeInput(); });
EM_JS(void, qvk_row_begin, (int row), { QvkScreen.rowBegin(row); });
EM_JS(void, qvk_row_run, (int attribute, const char* text),
      { QvkScreen.rowRun(attribute, UTF8ToString(text)); });
EM_JS(void, qvk_row_end, (), { QvkScreen.rowEnd(); });
EM_JS(void, qvk_say, (const char* lines), { QvkScreen.say(UTF8ToString(lines).split("\n")); });
EM_JS(void, qvk_cursor, (int row, int column, int start, int end, int lines, int attribute),
      { QvkScreen.cursor(row, column, start, end, lines, attribute); });
// Fills out[0..3] with the context frame of machine-clock second `out[1]`
// (latency included), the sample rate and the earliest frame a change may
// still take; false while the sound is not running (not yet started, or
// suspended). With `starting`, a sound is about to start from silence: the
// page maps machine time anew from the clock as it stands.
EM_JS(int, qvk_audio_anchor, (double* out, int starting), {
  const a = QvkSound.audioAnchor(starting > 0);
  if (!a) return 0;
  HEAPF64[out >> 3] = a.frame;
  HEAPF64[(out >> 3) + 1] = a.seconds;
  HEAPF64[(out >> 3) + 2] = a.rate;
  HEAPF64[(out >> 3) + 3] = a.earliest;
  return 1;
});
// The program has changes for the speaker while the sound is not running.
EM_JS(void, qvk_sound_wanted, (), { QvkSound.soundWanted(); });
// A change of the speaker: its frame, what it does and its machine-clock second.
EM_JS(void, qvk_speaker, (double frame, int sounding, int divisor, double seconds),
      { QvkSound.speaker(frame, sounding, divisor, seconds); });
// Whether machine time may run ahead of the page's clock: not while the
// clock stands at what the listener hears (nothing sounds).
EM_JS(int, qvk_clock_leads, (), { return QvkSound.clockLeads() ? 1 : 0; });
EM_JS(int, qvk_sound_failure, (char* out, int size), {
  const f = QvkSound.soundFailure();
  if (!f) return 0;
  stringToUTF8(f, out, size);
  return 1;
});

namespace host::web {

namespace {

std::chrono::nanoseconds span(double seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

}  // namespace

PageClock::time_point PageClock::now() {
  return time_point(span(qvk_clock_seconds()));
}

machine::Cycles WebHost::now() {
  return pacer_.now();
}

void WebHost::wait_until(machine::Cycles due) {
  show();
  follow_speaker();
  char sentence[256];
  if (qvk_sound_failure(sentence, sizeof sentence) != 0) {
    throw machine::HostFailure{sentence};
  }
  pacer_.lead(qvk_clock_leads() != 0);
  if (take_input() || pacer_.grant(due)) return;
  const std::chrono::duration<double> left = pacer_.wake_for(due) - PageClock::now();
  qvk_sleep(left.count());
  pacer_.woke();
  take_input();
  pacer_.grant(due);
}

void WebHost::finish() {
  show();
  follow_speaker();
}

bool WebHost::take_input() {
  bool handed = false;
  for (int input = qvk_take_input(); input != kNoInput; input = qvk_take_input()) {
    if (input == kBreakInput) {
      machine_->ctrl_break();
    } else {
      machine_->key_arrived(static_cast<std::uint16_t>(input));
    }
    handed = true;
  }
  return handed;
}

void WebHost::show() {
  const machine::Video& video = machine_->video();
  if (video.generation() == drawn_generation_) return;
  drawn_generation_ = video.generation();
  for (const int row : shown_.changed(video)) {
    qvk_row_begin(row);
    for (const Run& run : row_runs(video, row)) qvk_row_run(run.attribute, run.text.c_str());
    qvk_row_end();
  }
  show_cursor();
  say();
}

// The new sentences go to the page's live region, one a line.
void WebHost::say() {
  std::string lines;
  for (const std::string& sentence : announcer_.news(machine_->video())) {
    if (!lines.empty()) lines += '\n';
    lines += sentence;
  }
  if (!lines.empty()) qvk_say(lines.c_str());
}

// The cell is 8 scan lines high in the colour modes, 14 on the monochrome
// display; a hidden cursor has bit 5 of its start line set. The cursor
// takes the colour of the text in its cell.
void WebHost::show_cursor() {
  const machine::Video& video = machine_->video();
  const machine::CursorShape shape = video.cursor_shape();
  const int lines = video.mode() == 7 ? 14 : 8;
  const int row = video.cursor_row();
  const int column = video.cursor_column();
  qvk_cursor(row, column, shape.hidden() ? -1 : shape.start & 0x1F, shape.end & 0x1F, lines,
             video.cell(row, column).attribute);
}

// Each change sounds at the frame its machine time maps to on the audio
// clock, counted from the moment sound started or last resumed, or, for a
// start from silence, from the moment it is sent: lengths are exact in
// cycles, rounded to the sample. A run of sound that began too long before
// that moment waits for the earliest frame, and keeps its lengths; a run
// that follows a held one while that one still sounds is held as long, so
// that the changes stay in order and their spacing stays as timed. While
// the sound is not running the changes wait for it.
void WebHost::follow_speaker() {
  AudioAnchor anchor;
  if (!anchor.read(false)) {
    if (follower_.behind(machine_->speaker_changes())) qvk_sound_wanted();
    return;
  }
  machine_->set_speaker_output_rate(anchor.rate);  // the page plays at the context's own rate
  follower_.follow(machine_->speaker_changes(), [&](const machine::SpeakerChange& change) {
    if (!run_sounding_ && change.sounding) anchor.read(true);
    const std::int64_t frame = anchor.frame + sample_at_cycle(change.at - anchor.at, anchor.rate);
    if (!run_sounding_) {
      if (frame >= last_frame_) held_ = 0;
      // Mapped anew, a start may fall a little before the change before it.
      held_ = std::max({held_, anchor.earliest - frame, last_frame_ - frame});
    }
    run_sounding_ = change.sounding;
    last_frame_ = frame + held_;
    const std::chrono::duration<double> seconds = machine::time_for(change.at);
    qvk_speaker(static_cast<double>(last_frame_), change.sounding ? 1 : 0,
                static_cast<int>(change.divisor), seconds.count());
  });
}

bool WebHost::AudioAnchor::read(bool starting) {
  double out[4];
  if (qvk_audio_anchor(out, starting ? 1 : 0) == 0) return false;
  frame = static_cast<std::int64_t>(out[0]);
  at = machine::cycles_in(span(out[1]));
  rate = static_cast<int>(out[2]);
  earliest = static_cast<std::int64_t>(out[3]);
  return true;
}

}  // namespace host::web
