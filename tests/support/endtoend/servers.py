"""The private sound server that a script runs under
(tests/audio/private_pulse.sh or private_pipewire.sh, which give its work
directory, sink and PID in QVK_* variables), and a server that never
answers."""

import os
import signal
import socket
import subprocess
import threading
import time


def pactl(*args):
    subprocess.run(["pactl"] + list(args), check=True, stdout=subprocess.DEVNULL)


def null_sink(name, rate, channels, description):
    """A further float null sink at the module's other defaults, as the
    test's own sink is."""
    pactl("load-module", "module-null-sink", "sink_name=" + name, "rate=%d" % rate,
          "channels=%d" % channels, "format=float32le",
          "sink_properties=device.description=" + description)


def stream_states():
    """Corked or not, for each stream the sound server is playing."""
    out = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True).stdout
    return [line.split(":", 1)[1].strip() == "yes" for line in out.splitlines()
            if line.strip().startswith("Corked:")]


def kill_server():
    """Kills the private server (pipewire-pulse under PipeWire); returns
    the moment it was killed."""
    os.kill(int(os.environ["QVK_SERVER_PID"]), signal.SIGKILL)
    return time.monotonic()


class SilentServer:
    """A unix socket that accepts every connection and never answers."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(path)
        self.sock.listen(8)
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                self.held.append(self.sock.accept()[0])
            except OSError:
                return

    def close(self):
        self.sock.close()
        for s in self.held:
            s.close()
