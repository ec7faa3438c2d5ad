"""A small client of the browser's DevTools protocol: headless Chromium
started with its own empty profile, spoken to over the debugging pipe
(NUL-terminated JSON messages on file descriptors 3 and 4)."""

import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"


class DevToolsError(RuntimeError):
    pass


def available():
    return os.access(CHROMIUM, os.X_OK)


class Browser:
    """One headless Chromium; stopped by its own process id at close()."""

    def __init__(self, extra_flags=(), env=None):
        self.profile = tempfile.mkdtemp(prefix="qvk-web-")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile,
                 "--remote-debugging-pipe",
                 # Containers often give /dev/shm only a few megabytes.
                 "--disable-dev-shm-usage"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        to_child_r, self._to_child = os.pipe()
        self._from_child, from_child_w = os.pipe()
        # The browser reads commands on fd 3 and writes replies on fd 4; the
        # child keeps those two numbers open across its exec.
        def arrange():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)
            os.setsid()
        self.process = subprocess.Popen(
            [CHROMIUM] + flags + list(extra_flags) + ["about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=arrange, pass_fds=(3, 4), env=env)
        os.close(to_child_r)
        os.close(from_child_w)
        self._next_id = 0
        self._buffer = b""
        self.events = []
        self.session = None

    def close(self):
        stop(self.process, self.profile)
        os.close(self._to_child)
        os.close(self._from_child)

    def _read_message(self, timeout):
        while b"\0" not in self._buffer:
            ready, _, _ = select.select([self._from_child], [], [], timeout)
            if not ready:
                raise DevToolsError("the browser did not answer in %.0f s" % timeout)
            chunk = os.read(self._from_child, 1 << 20)
            if not chunk:
                raise DevToolsError("the browser closed its debugging pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, session=True, timeout=30.0):
        """Sends one command and returns its result; events that come
        meanwhile are kept in self.events."""
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        data = json.dumps(message).encode() + b"\0"
        while data:
            data = data[os.write(self._to_child, data):]
        while True:
            reply = self._read_message(timeout)
            if reply.get("id") == self._next_id:
                if "error" in reply:
                    raise DevToolsError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def open_page(self, url):
        """A new tab on `url`, attached; returns when it has loaded."""
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def wait_event(self, method, timeout=30.0):
        end = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            left = end - time.monotonic()
            if left <= 0:
                raise DevToolsError("no %s within %.0f s" % (method, timeout))
            self.events.append(self._read_message(left))

    def evaluate(self, expression, await_promise=False):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            raise DevToolsError("%s: %s" % (expression[:60], result["exceptionDetails"]))
        return result["result"].get("value")

    def console_messages(self):
        return [e["params"] for e in self.events if e.get("method") == "Runtime.consoleAPICalled"]

    # --- what the page's tests use, under the same names as bidi.Browser

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def reload(self):
        self.send("Page.reload")
        self.wait_event("Page.loadEventFired")

    def preload(self, source):
        """Runs `source` in every page loaded from now on, before its own scripts."""
        added = self.send("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        self.preloads = getattr(self, "preloads", []) + [added["identifier"]]

    def clear_preloads(self):
        for identifier in getattr(self, "preloads", []):
            self.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": identifier})
        self.preloads = []

    def viewport(self, width, height, ratio=1.0, mobile=False):
        """`mobile`: a phone's viewport, with a touch screen (a coarse pointer)."""
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": ratio, "mobile": mobile})
        self.send("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5})

    def media(self, **features):
        """The media features the page sees (prefers_reduced_motion="reduce", ...)."""
        self.send("Emulation.setEmulatedMedia", {"features": [
            {"name": name.replace("_", "-"), "value": value} for name, value in features.items()]})

    def key(self, key, text=None, code=None, vk=0, modifiers=0, location=0, repeats=0):
        """A key press: down, `repeats` auto-repeats, up."""
        params = {"key": key, "code": code or key, "windowsVirtualKeyCode": vk,
                  "modifiers": modifiers, "location": location}
        if text:
            params["text"] = text
        self.send("Input.dispatchKeyEvent", dict(params, type="keyDown"))
        for _ in range(repeats):
            self.send("Input.dispatchKeyEvent", dict(params, type="keyDown", autoRepeat=True))
        self.send("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def tap(self, x, y):
        self.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def insert_text(self, text):
        self.send("Input.insertText", {"text": text})

    def download_folder(self):
        """Where downloads land from now on: a folder in the profile."""
        folder = os.path.join(self.profile, "downloads")
        os.makedirs(folder, exist_ok=True)
        self.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder},
                  session=False)
        return folder

    def watch_requests(self):
        self.send("Network.enable")

    def requests(self):
        """The addresses the page asked for since watch_requests."""
        return [e["params"]["request"]["url"] for e in self.events
                if e.get("method") == "Network.requestWillBeSent"]

    def processes(self):
        return process_tree(self.process.pid)


def stop(process, profile):
    """Stops a browser started in a session of its own, and removes its profile."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    shutil.rmtree(profile, ignore_errors=True)


def process_tree(root):
    """The process ids of `root` and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(pids):
    """User and system time of the given processes, in seconds."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return total / ticks
