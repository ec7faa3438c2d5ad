/*
 * Answers questions about the sound output before and while it is chosen. The list of outputs and
 * the check of a name each query the sound server afresh through one helper and lay out its answer
 * in the same table, but a failed query ends the list with exit code 1, while the name check lets
 * it pass. The other functions work only on the values handed to them.
 */
#include "app/cli/sound_choice.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/audio/backend.h"

namespace app {

namespace {

// The server's outputs; false with a sentence when it has none to tell.
bool server_outputs(std::vector<host::audio::OutputInfo>& outputs, std::string& error) {
  const host::audio::Connect result = host::audio::list_pulse_outputs({}, outputs, error);
  // Only this outcome gets its sentence here; after any other failure `error` stays as the query
  // left it.
  if (result == host::audio::Connect::NoServer) {
    const std::string address = host::audio::named_server_address();
    error = (address.empty()
                 ? std::string("No sound server (PulseAudio or PipeWire) is running")
                 : "No sound server answers at '" + address + "' (the address in PULSE_SERVER)") +
            ", so there are no outputs to list; the program plays on ALSA's default device.";
  }
  return result == host::audio::Connect::Ready;
}

std::string channels_text(int channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

std::string outputs_table(const std::vector<host::audio::OutputInfo>& outputs) {
  // The longest name sets the column, so the padding below cannot go negative.
  std::size_t width = 0;
  for (const auto& o : outputs) width = std::max(width, o.format.output.size());
  std::string text;
  for (const auto& o : outputs) {
    const host::audio::StreamFormat& f = o.format;
    char line[64];
    // The description is appended outside this fixed buffer, so a long one is not cut off.
    std::snprintf(line, sizeof line, " %6d Hz  %-10s  ", f.rate, channels_text(f.channels).c_str());
    text += (o.is_default ? "* " : "  ") + f.output + std::string(width - f.output.size(), ' ') +
            line + f.description + "\n";
  }
  return text + "(* the default output)\n";
}

}  // namespace

double peak_for(double level_dbfs) {
  // Amplitude, not power: 0 dBFS gives 1.0, -20 gives 0.1.
  return std::pow(10.0, level_dbfs / 20.0);
}

host::AudioOptions audio_options(const Options& options) {
  host::AudioOptions sound;
  sound.output = options.output.value_or("");
  sound.peak = peak_for(options.level_dbfs);
  sound.ear = options.ear;
  return sound;
}

int list_outputs(std::FILE* out, std::string& error) {
  std::vector<host::audio::OutputInfo> outputs;
  if (!server_outputs(outputs, error)) return 1;
  std::fputs(outputs_table(outputs).c_str(), out);
  return 0;
}

std::string unknown_output(const std::string& name) {
  std::vector<host::audio::OutputInfo> outputs;
  std::string error;
  if (!server_outputs(outputs, error)) return "";
  // The name must match exactly, including case.
  const bool known = std::any_of(outputs.begin(), outputs.end(),
                                 [&](const auto& o) { return o.format.output == name; });
  if (known) return "";
  return "there is no sound output named '" + name + "'; these are the outputs:\n" +
         outputs_table(outputs);
}

std::string ear_refusal(Ear ear, const host::AudioOutput::Report& output) {
  // Both ears pass on any output, even one with a single channel.
  if (ear == Ear::Both || output.format.stereo()) return "";
  return "the output '" + output.format.output + "' has " + channels_text(output.format.channels) +
         " and no left and right, so '--ear " + ear_name(ear) + "' cannot be played on it.";
}

int played_rate(const host::AudioOutput::Report& output) {
  // A 96000 Hz output whose monitor runs at 48000 Hz gives 48000; a monitor rate of 0 falls back
  // to the output's own.
  return output.format.monitor_rate > 0 ? output.format.monitor_rate : output.format.rate;
}

}  // namespace app
