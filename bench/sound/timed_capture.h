#pragma once
// Records a sound server's source (a sink's monitor) with the steady time
// at which each recorded frame was played: the library tells, for every
// read, how long ago the first frame of it was captured (for a monitor,
// how long before it plays, as a negative latency), so a moment of the
// recording and one of the benchmark's own clock can be set side by side.

#include <pulse/pulseaudio.h>

#include <mutex>
#include <string>
#include <vector>

namespace bench {

class TimedCapture {
 public:
  TimedCapture() = default;
  ~TimedCapture();
  TimedCapture(const TimedCapture&) = delete;
  TimedCapture& operator=(const TimedCapture&) = delete;

  // Records the first channel of `source` at `rate`; false if the server
  // or the source does not answer within 2 s.
  bool start(const std::string& source, int rate, int channels);
  // The steady time (seconds) of the first frame at or after steady time
  // `from` whose 1 ms around it lies `db` below `level` (a sample value)
  // or lower; a negative number if none was recorded yet.
  double first_below(double from, double level, double db) const;
  // The median level (peak of the first channel over 1 ms frames) over the
  // steady-time span [from, to].
  double level_between(double from, double to) const;

 private:
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  double time_of(std::size_t frame) const;
  double block_level(std::size_t frame, std::size_t width) const;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  mutable std::mutex lock_;
  std::vector<float> samples_;
  // (frame, steady time it played) at the first frame of every read.
  std::vector<std::pair<std::size_t, double>> anchors_;
};

}  // namespace bench
