#pragma once
// What the sound server says about an output beyond its format: its volume
// with this program's streams on it, and whether it is a Bluetooth device.
// Asked on a connection of its own, so that the stream is left alone.

#include <optional>
#include <string>

namespace host::audio {

struct OutputFacts {
  // The output's volume and that of this process's streams on it, together,
  // in dB as the server reports them (-inf when muted); none when no
  // server answered or it has no output of that name.
  std::optional<double> volume_db;
  bool bluetooth = false;  // the server reports the device on a Bluetooth bus
  // The server's fastest other output that plays into no other sink, its
  // rate and name; 0 and empty where it has none.
  int fastest_rate = 0;
  std::string fastest_output;
};

// Asks the server about the sink `output` (its name, as the stream's report
// gives it), waiting at most `timeout` seconds.
OutputFacts query_output(const std::string& output, double timeout = 0.5);

}  // namespace host::audio
