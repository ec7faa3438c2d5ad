#!/bin/bash
# Inside private_pulse.sh: the test program finds no sound server (its
# PULSE_SERVER names a socket that does not exist), so it must play through
# ALSA's default device, which a private ~/.asoundrc makes the pulse plugin
# with the private server named outright. The recording and the analysis
# are capture_sequence.sh's; the report must show ALSA.
#   alsa_fallback.sh PLAY_SEQUENCE ANALYSE.PY [PLAY_SEQUENCE OPTIONS...]
set -u
cat >"$HOME/.asoundrc" <<EOP
pcm.!default { type pulse server "unix:$QVK_PULSE_SOCKET" }
ctl.!default { type pulse server "unix:$QVK_PULSE_SOCKET" }
EOP
export QVK_PLAY_ENV="PULSE_SERVER=unix:$QVK_PULSE_DIR/nonexistent" QVK_EXPECT_SYSTEM=alsa
exec bash "$(dirname "$0")/capture_sequence.sh" "$@"
