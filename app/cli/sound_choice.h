#pragma once
// The sound output as the command line chooses it: which output, how loud,
// which ear; the list of outputs; and the refusals of a choice that the
// output cannot meet.

#include <cstdio>
#include <string>

#include "app/cli/options.h"
#include "host/audio/audio_output.h"

namespace app {

// The tone's peak amplitude for a level in dBFS.
double peak_for(double level_dbfs);

// The sound card's options for the command line's choices.
host::AudioOptions audio_options(const Options& options);

// Prints the outputs, one a line with rate and channels, the default
// marked. Returns the exit code: 0, or 1 with a sentence in `error`.
int list_outputs(std::FILE* out, std::string& error);

// An output chosen by name that the sound server does not have: the
// sentence that says so, followed by the list of those it has. Empty when
// the name is known, or when the server cannot list its outputs (then the
// opening says what is wrong).
std::string unknown_output(const std::string& name);

// The rate of the sink that finally plays the tones: the monitored sink's
// behind a virtual output, else the output's own. Half of it bounds the
// pitches that the output can sound.
int played_rate(const host::AudioOutput::Report& output);

// The sentence that refuses one ear on an output without a left and a
// right channel; empty when the ear can be played.
std::string ear_refusal(Ear ear, const host::AudioOutput::Report& output);

}  // namespace app
