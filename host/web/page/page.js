// The page's side of the program's host: the screen as text, key events,
// the clock, and the sound through an audio worklet. The program (C++)
// calls these functions from its host; they never block.

var QvkPage = (function () {
  "use strict";

  const ROWS = 25;
  // Changes sound this long after their machine time: room for a message
  // to reach the worklet before its frame is rendered.
  const SOUND_LATENCY = 0.15;
  const params = new URLSearchParams(location.search);
  const tapOn = params.has("tap");

  const page = {
    timeline: [],  // the speaker's changes as sent: {frame, sounding, divisor, clock}
    tap: [],       // with ?tap: the worklet's samples, {frame, samples}
    late: 0,       // changes that reached the worklet after their frame
    lost: 0,       // frames that the audio output skipped
    rate: 0,
  };

  // --- clock: the page's own until sound starts, the audio clock after.
  const origin = performance.now();
  let audio = null;  // {ctx, node, rate, switchSeconds, switchAudio, frame}
  let lastClock = 0;
  let soundFailure = "";

  function audioNow(ctx) {
    const stamp = ctx.getOutputTimestamp();
    if (stamp.performanceTime > 0 && stamp.contextTime > 0) {
      return stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
    }
    return ctx.currentTime;
  }

  page.clock = function () {
    let t = audio && audio.anchored
      ? audio.switchSeconds + (audioNow(audio.ctx) - audio.switchAudio)
      : (performance.now() - origin) / 1000;
    if (t < lastClock) t = lastClock;
    lastClock = t;
    return t;
  };

  // --- waiting: resolves at the timeout or at the next key.
  const inputs = [];
  let wake = null;

  page.sleep = function (seconds) {
    return new Promise(function (resolve) {
      if (inputs.length > 0) {
        resolve();
        return;
      }
      const timer = setTimeout(done, Math.max(0, seconds * 1000));
      function done() {
        clearTimeout(timer);
        wake = null;
        resolve();
      }
      wake = done;
    });
  };

  page.takeInput = function () {
    return inputs.length > 0 ? inputs.shift() : -1;
  };

  // --- screen
  let screen = null;
  let rows = [];
  let cursorElement = null;
  let pendingRow = null;

  function build() {
    screen = document.getElementById("screen");
    for (let r = 0; r < ROWS; ++r) {
      const row = document.createElement("div");
      row.className = "row";
      screen.appendChild(row);
      rows.push(row);
    }
    cursorElement = document.createElement("div");
    cursorElement.id = "cursor";
    cursorElement.hidden = true;
    screen.appendChild(cursorElement);
    fit();
    window.addEventListener("resize", fit);
  }

  // 80 columns by 25 rows and the line below, as large as the window allows.
  function fit() {
    const probe = document.createElement("span");
    probe.style.fontSize = "100px";
    probe.textContent = "0".repeat(10);
    screen.appendChild(probe);
    const cell = probe.getBoundingClientRect().width / 10 / 100;
    screen.removeChild(probe);
    const lineHeight = parseFloat(getComputedStyle(document.documentElement)
      .getPropertyValue("--line")) || 1.2;
    const size = Math.min(window.innerWidth * 0.98 / (80 * cell),
                          window.innerHeight * 0.96 / ((ROWS + 1.5) * lineHeight));
    document.documentElement.style.fontSize = Math.max(4, Math.floor(size * 10) / 10) + "px";
  }

  function attributeClass(attribute) {
    return "f" + (attribute & 15) + " g" + ((attribute >> 4) & 7) + (attribute & 0x80 ? " blink" : "");
  }

  page.rowBegin = function (row) {
    pendingRow = { row: row, spans: [] };
  };
  // A blinking run keeps its background and fades its text, in an inner
  // span: an opacity animation runs on the compositor, without restyling
  // the page on every frame.
  page.rowRun = function (attribute, text) {
    const span = document.createElement("span");
    span.className = attributeClass(attribute);
    if (attribute & 0x80) {
      const glyphs = document.createElement("span");
      glyphs.className = "k";
      glyphs.textContent = text;
      span.appendChild(glyphs);
    } else {
      span.textContent = text;
    }
    pendingRow.spans.push(span);
  };
  page.rowEnd = function () {
    rows[pendingRow.row].replaceChildren.apply(rows[pendingRow.row], pendingRow.spans);
    pendingRow = null;
  };

  // start < 0: hidden. The shape covers scan lines start to end of `lines`.
  page.cursor = function (row, column, start, end, lines, attribute) {
    cursorElement.hidden = start < 0;
    if (start < 0) return;
    const last = Math.max(end, start);
    cursorElement.className = "f" + (attribute & 15);
    cursorElement.style.left = column + "ch";
    cursorElement.style.top = "calc(var(--line) * " + (row + start / lines) + " * 1em)";
    cursorElement.style.height = "calc(var(--line) * " + ((last - start + 1) / lines) + " * 1em)";
  };

  // --- keys
  const earlyKeys = [];
  let ready = false;
  let ended = false;

  function modifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
  }

  // A key word, -2 for Ctrl-Break, -1 for no key, -3 for the browser's own.
  function keyWord(key) {
    stringToUTF8(key.key, _qvk_key_buffer(), 64);
    return _qvk_key_word(key.numpad ? 1 : 0, key.modifiers);
  }

  function hand(key) {
    const word = keyWord(key);
    if (word >= 0 || word === -2) {
      inputs.push(word);
      if (wake) wake();
    }
    return word;
  }

  function onKeyDown(e) {
    if (e.isComposing) return;
    if (ended) {
      if (e.key === "Enter") {
        e.preventDefault();
        location.reload();
      }
      return;
    }
    const key = { key: e.key, numpad: e.location === 3, modifiers: modifiers(e) };
    if (!ready) {
      earlyKeys.push(key);  // typed while the program loads: kept for it
      e.preventDefault();
      return;
    }
    const word = hand(key);
    if (word === -3 || word === -1) return;
    e.preventDefault();
    if (e.key !== "Escape") startSound();
  }

  // --- sound
  let soundStarting = false;
  let workletModule = null;

  function failSound(error) {
    soundFailure = "the sound cannot play in this browser (" + (error && error.message || error) + ").";
    if (wake) wake();
  }

  let steady = null;
  const steadyOutput = new Promise(function (resolve) { steady = resolve; });

  function onWorkletMessage(e) {
    const m = e.data;
    if (m.type === "tap") page.tap.push({ frame: m.frame, samples: m.samples });
    if (m.type === "late") page.late = m.late;
    if (m.type === "lost") page.lost = m.lost;
    if (m.type === "steady") steady();
  }

  // Browsers let a page sound only after a gesture: the first key or click.
  async function startSound() {
    if (soundStarting) return;
    soundStarting = true;
    try {
      const ctx = new AudioContext({ latencyHint: "playback" });
      await ctx.audioWorklet.addModule("speaker-worklet.js");
      const bytes = await workletModule;
      const node = new AudioWorkletNode(ctx, "qvk-speaker", {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { wasm: bytes, tap: tapOn },
      });
      node.port.onmessage = onWorkletMessage;
      node.connect(ctx.destination);
      await ctx.resume();
      await steadyOutput;
      const rate = ctx.sampleRate;
      const now = audioNow(ctx);
      // Frames rendered ahead of what is heard now, and then the latency.
      const ahead = Math.max(0, ctx.currentTime - now);
      const switchSeconds = page.clock();
      audio = {
        ctx: ctx, node: node, rate: rate, switchSeconds: switchSeconds, switchAudio: now,
        frame: Math.round(now * rate) + Math.round((ahead + SOUND_LATENCY) * rate),
        anchored: true,
      };
      page.rate = rate;
    } catch (error) {
      failSound(error);
    }
  }

  page.audioAnchor = function () {
    if (!audio) return null;
    return { frame: audio.frame, seconds: audio.switchSeconds, rate: audio.rate };
  };

  page.speaker = function (frame, sounding, divisor) {
    page.timeline.push({ frame: frame, sounding: sounding, divisor: divisor, clock: page.clock() });
    audio.node.port.postMessage({ frame: frame, sounding: sounding, divisor: divisor });
  };

  page.soundFailure = function () {
    return soundFailure;
  };

  // --- the end: the last screen stays, with a line below it.
  page.programEnded = function (failure) {
    ended = true;
    page.ended = true;
    const line = document.getElementById("end");
    line.textContent = (failure ? "The program stopped: " + failure + " " : "The program has ended. ")
      + "Press Enter or click here to run it again.";
    line.hidden = false;
    line.addEventListener("click", function () { location.reload(); });
  };

  Module.onRuntimeInitialized = function () {
    ready = true;
    for (const key of earlyKeys.splice(0)) {
      const word = hand(key);
      if (word >= 0 && key.key !== "Escape") startSound();
    }
  };

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", build);
  else build();
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("pointerdown", function () { if (!ended) startSound(); });
  workletModule = fetch("speaker_worklet.wasm").then(function (r) {
    if (!r.ok) throw new Error("speaker_worklet.wasm: " + r.status);
    return r.arrayBuffer();
  });
  workletModule.catch(function () {});

  return page;
})();
