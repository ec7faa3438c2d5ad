"""A small client of WebDriver BiDi, the remote protocol of Firefox:
headless Firefox ESR started with its own empty profile and preferences,
spoken to over a WebSocket on a local port. It offers what the page's
tests use of the Chromium client (devtools.py), under the same names."""

import base64
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from devtools import process_tree, stop

FIREFOX = "/usr/bin/firefox-esr"

# Key names as WebDriver's key actions spell them.
KEYS = {"Enter": "\ue006", "Backspace": "\ue003", "Tab": "\ue004", "Escape": "\ue00c",
        "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015",
        "Insert": "\ue016", "Delete": "\ue017", "Pause": "\ue00b"}
KEYPAD_ENTER = "\ue007"
CONTROL = "\ue009"
CTRL = 2  # the modifier bit the tests use (that of Chromium's protocol)
# Preferences of the tests' profile: no first-run pages, updates or
# telemetry, nothing fetched from the network.
PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False, "browser.startup.homepage_override.mstone": "ignore",
    "app.update.disabledForTesting": True, "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False, "browser.aboutwelcome.enabled": False,
    "network.captive-portal-service.enabled": False, "network.connectivity-service.enabled": False,
    "extensions.update.enabled": False, "browser.safebrowsing.update.enabled": False,
    "media.autoplay.default": 0, "remote.prefs.recommended": True,
}


class BidiError(RuntimeError):
    pass


def available():
    return os.access(FIREFOX, os.X_OK)


class WebSocket:
    """A client WebSocket carrying text messages, enough for a local peer."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key)).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._recv()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise BidiError("no WebSocket: %r" % head[:80])

    def _recv(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise BidiError("the browser closed its connection")
        return chunk

    def _take(self, n):
        while len(self.buffer) < n:
            self.buffer += self._recv()
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                struct.pack("!BH", 0x80 | 126, n) if n < 65536 else
                                struct.pack("!BQ", 0x80 | 127, n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def pending(self, timeout):
        return bool(self.buffer) or bool(select.select([self.sock], [], [], timeout)[0])

    def receive(self):
        message = b""
        while True:
            first, second = self._take(2)
            n = second & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._take(8))[0]
            payload = self._take(n)
            opcode = first & 0x0F
            if opcode == 8:
                raise BidiError("the browser closed its connection")
            if opcode in (0, 1):
                message += payload
                if first & 0x80:
                    return message.decode()


class Browser:
    """One headless Firefox; stopped by its own process id at close()."""

    def __init__(self, preferences=None, env=None):
        self.profile = tempfile.mkdtemp(prefix="qvk-firefox-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)
        # Downloads land in the profile's folder without a question.
        prefs = dict(PREFERENCES, **{
            "browser.download.folderList": 2, "browser.download.dir": self.downloads,
            "browser.download.useDownloadDir": True,
            "browser.download.always_ask_before_handling_new_types": False,
            "browser.helperApps.neverAsk.saveToDisk": "text/csv"}, **(preferences or {}))
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            f.writelines("user_pref(%s, %s);\n" % (json.dumps(k), json.dumps(v))
                         for k, v in prefs.items())
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port=0", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True, env=env)
        port = self._listening_port()
        self.ws = WebSocket("127.0.0.1", port, "/session")
        self._next_id = 0
        self.events = []
        self.send("session.new", {"capabilities": {"alwaysMatch": {"acceptInsecureCerts": False}}})
        self.context = self.send("browsingContext.getTree", {})["contexts"][0]["context"]
        self.send("session.subscribe", {"events": ["browsingContext.load"]})
        self.pressed_modifiers = []
        self.preloads = []

    def _listening_port(self):
        end = time.monotonic() + 60
        line = b""
        while time.monotonic() < end:
            if select.select([self.process.stderr], [], [], 1)[0]:
                byte = os.read(self.process.stderr.fileno(), 1)
                if not byte:
                    break
                line += byte
                if byte == b"\n":
                    found = re.search(rb"WebDriver BiDi listening on ws://[^:]+:(\d+)", line)
                    if found:
                        # The rest of its output is drained, so that it never blocks.
                        threading.Thread(target=self.process.stderr.read, daemon=True).start()
                        return int(found.group(1))
                    line = b""
        raise BidiError("Firefox did not open its remote protocol")

    def close(self):
        stop(self.process, self.profile)

    def send(self, method, params=None, timeout=30.0):
        self._next_id += 1
        self.ws.send(json.dumps({"id": self._next_id, "method": method, "params": params or {}}))
        end = time.monotonic() + timeout
        while True:
            if not self.ws.pending(max(0.0, end - time.monotonic())):
                self._show_stuck_pages()
                raise BidiError("%s: no answer in %.0f s" % (method, timeout))
            reply = json.loads(self.ws.receive())
            if reply.get("id") == self._next_id:
                if reply.get("type") == "error":
                    raise BidiError("%s: %s: %s" % (method, reply.get("error"), reply.get("message")))
                return reply.get("result", {})
            self.events.append(reply)

    def _show_stuck_pages(self):
        """Where each page's process stands (its main thread's calls), on
        standard error: what kept it from answering."""
        for pid in self.processes():
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if b"-contentproc" not in f.read():
                        continue
            except OSError:
                continue
            if shutil.which("gdb"):
                subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "bt 25"],
                               stdout=sys.stderr, stderr=subprocess.DEVNULL, timeout=60)

    # --- what the tests use, as in devtools.Browser

    def open_page(self, url):
        self.navigate(url)

    def navigate(self, url):
        self.send("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"})

    def reload(self):
        self.send("browsingContext.reload", {"context": self.context, "wait": "complete"})

    def evaluate(self, expression, await_promise=False):
        """The value of `expression`, through JSON (a promise's, awaited)."""
        wrapped = ("Promise.resolve(%s).then(v => JSON.stringify(v === undefined ? null : v))"
                   % expression if await_promise else
                   "JSON.stringify((() => { const v = (%s); return v === undefined ? null : v; })())"
                   % expression)
        result = self.send("script.evaluate", {"expression": wrapped, "awaitPromise": await_promise,
                                               "target": {"context": self.context},
                                               "resultOwnership": "none"})
        if result.get("type") == "exception":
            raise BidiError("%s: %s" % (expression[:60], result["exceptionDetails"].get("text")))
        return json.loads(result["result"]["value"])

    def preload(self, source):
        """Runs `source` in every page loaded from now on, before its own scripts."""
        added = self.send("script.addPreloadScript", {"functionDeclaration": "() => { %s }" % source})
        self.preloads.append(added["script"])

    def clear_preloads(self):
        for script in self.preloads:
            self.send("script.removePreloadScript", {"script": script})
        self.preloads = []

    def viewport(self, width, height, ratio=1.0, mobile=False):
        self.send("browsingContext.setViewport", {"context": self.context,
                                                  "viewport": {"width": width, "height": height},
                                                  "devicePixelRatio": ratio})

    def key(self, key, text=None, modifiers=0, location=0, repeats=0):
        """A key press: down, `repeats` auto-repeats (downs of a key held down), up."""
        value = KEYPAD_ENTER if key == "Enter" and location == 3 else KEYS.get(key, key)
        held = [CONTROL] if modifiers & CTRL else []
        actions = [{"type": "keyDown", "value": m} for m in held]
        actions += [{"type": "keyDown", "value": value}] * (1 + repeats)
        actions += [{"type": "keyUp", "value": value}]
        actions += [{"type": "keyUp", "value": m} for m in reversed(held)]
        self.send("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def tap(self, x, y):
        self.send("input.performActions", {"context": self.context, "actions": [
            {"type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"},
             "actions": [{"type": "pointerMove", "x": int(x), "y": int(y)},
                         {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})

    def insert_text(self, text):
        for c in text:
            self.key(c)

    def download_folder(self):
        return self.downloads

    def watch_requests(self):
        self.send("session.subscribe", {"events": ["network.beforeRequestSent"]})

    def requests(self):
        """The addresses the page asked for since watch_requests."""
        return [e["params"]["request"]["url"] for e in self.events
                if e.get("method") == "network.beforeRequestSent"]

    def processes(self):
        return process_tree(self.process.pid)

