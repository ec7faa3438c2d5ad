#pragma once
// Records what a sound output plays, from the server's monitor of it: one
// channel of it, as float samples at the output's rate. For the sound
// check, which compares what was sent with what the server played.

#include <memory>
#include <string>
#include <vector>

namespace host::audio {

class MonitorCapture {
 public:
  MonitorCapture();
  ~MonitorCapture();
  MonitorCapture(const MonitorCapture&) = delete;
  MonitorCapture& operator=(const MonitorCapture&) = delete;

  // Starts recording channel `channel` of `source`; false with a phrase in
  // `error` when the server or the source does not answer within kAnswerSeconds
  // (host/audio/backend.h).
  bool start(const std::string& source, int rate, int channels, int channel, std::string& error);
  // Stops, and returns what was recorded.
  std::vector<float> stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host::audio
