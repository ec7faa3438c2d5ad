// The page's side of the program's host: key events, the clock, and the
// sound through an audio worklet (the screen is page-screen.js). The
// program (C++) calls these functions from its host; they never block.

var QvkPage = (function () {
  "use strict";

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

  // --- clock: machine time. It follows the audio clock while the audio
  // context runs, and the page's own clock before sound starts and while the
  // context is suspended; each switch goes on from where the clock stood.
  const origin = performance.now();
  let audio = null;  // {ctx, node, rate, state, ...}: see the sound below
  let clockFrom = { seconds: 0, page: origin, audio: -1 };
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
    if (clockFrom.held) return clockFrom.seconds;
    let t = clockFrom.audio >= 0
      ? clockFrom.seconds + (audioNow(audio.ctx) - clockFrom.audio)
      : clockFrom.seconds + (performance.now() - clockFrom.page) / 1000;
    if (t < lastClock) t = lastClock;
    lastClock = t;
    return t;
  };

  // From now on the clock follows the audio clock (true) or the page's.
  function clockFollows(onAudio) {
    clockFrom = { seconds: page.clock(), page: performance.now(),
                  audio: onAudio ? audioNow(audio.ctx) : -1 };
  }

  // The clock stands still until it follows the audio clock again: while
  // the program's sound waits for the audio to start or resume, so that a
  // tone sounds at its machine time once it runs, and the response window
  // after it keeps its whole length.
  function holdClock() {
    if (!clockFrom.held) clockFrom = { seconds: page.clock(), held: true };
  }

  // --- waiting: resolves at the timeout, never sooner, or at the next key.
  // Timers take whole milliseconds and drop the fraction: woken a fraction
  // early, the program would find its time not yet come and sleep again.
  const inputs = [];
  let wake = null;

  page.sleep = function (seconds) {
    return new Promise(function (resolve) {
      if (inputs.length > 0) {
        resolve();
        return;
      }
      const timer = setTimeout(done, Math.max(0, Math.ceil(seconds * 1000)));
      function done() {
        clearTimeout(timer);
        wake = null;
        resolve();
      }
      wake = done;
    });
  };

  page.takeInput = function () {
    return inputs.length > 0 ? inputs.shift() : QvkFacts.kNoInput;
  };

  // --- keys
  const earlyKeys = [];
  let ready = false;
  let ended = false;

  function modifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0);
  }

  // A key word, or kBreakInput, kNoInput or kBrowserKey (QvkFacts).
  function keyWord(key) {
    stringToUTF8(key.key, _qvk_key_buffer(), 64);
    return _qvk_key_word(key.numpad ? 1 : 0, key.modifiers);
  }

  function hand(key) {
    const word = keyWord(key);
    if (word >= 0 || word === QvkFacts.kBreakInput) {
      inputs.push(word);
      if (wake) wake();
    }
    return word;
  }

  // The page's own controls (the buttons, the name field) keep the keys
  // typed into them, and Tab moves between them as everywhere on the web.
  function controlsKey(e) {
    if (e.key === "Tab" && !e.ctrlKey && !e.altKey) return true;
    const target = e.target;
    return target instanceof Element && target.closest("button, input") !== null;
  }

  // A key held down counts once: the browser's auto-repeats of it are no
  // keys, else one held Enter would acknowledge a tone per repeat. Those of
  // the browser's own shortcuts stay the browser's.
  function onKeyDown(e) {
    if (e.isComposing || controlsKey(e)) return;
    if (e.key !== "Unidentified" && e.key !== "Process") QvkTouch.keyboardSeen();
    if (ended) {
      if (e.key === "Enter" && !e.repeat) {
        e.preventDefault();
        location.reload();
      }
      return;
    }
    const key = { key: e.key, numpad: e.location === 3, modifiers: modifiers(e) };
    if (!ready) {
      if (!e.repeat) earlyKeys.push(key);  // typed while the program loads: kept for it
      e.preventDefault();
      return;
    }
    if (e.repeat) {
      if (keyWord(key) !== QvkFacts.kBrowserKey) e.preventDefault();
      return;
    }
    const word = hand(key);
    if (word === QvkFacts.kBrowserKey || word === QvkFacts.kNoInput) return;
    e.preventDefault();
    // Escape grants no sound to a page, but a context it already has may resume.
    stayReady(e.key !== "Escape");
  }

  // A key from the page's own controls, as if typed: a tap is a gesture,
  // so it may start the sound.
  function press(name) {
    if (ended) {
      if (name === "Enter") location.reload();
      return;
    }
    const key = { key: name, numpad: false, modifiers: 0 };
    if (!ready) {
      earlyKeys.push(key);
      return;
    }
    if (hand(key) >= 0) stayReady(true);
  }

  // --- sound. The context runs from the first key; after a quiet period
  // without keys it is suspended (the audio thread stops), and a key or a
  // change of the speaker resumes it. Each time it runs, machine time maps
  // anew to the context's frames, which stand still while it is suspended.
  // ?quiet=SECONDS sets the quiet period (tests shorten it).
  const QUIET_MS = 1000 * (parseFloat(params.get("quiet")) || QvkFacts.kQuietSeconds);
  // The earliest a change may sound after the mapping is made: room for the
  // program to send it and for the message to reach the worklet.
  const SOUND_MARGIN = 0.1;
  const RAMP_TAIL = 0.05;  // seconds after a sound's last change: its ramp, and more
  let soundStarting = false;
  let workletModule = null;
  page.suspends = 0;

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
  // A sound that does not run within this time never will (a browser
  // with no output to play on): the program stops and says so, rather than
  // run its test in silence.
  const START_MS = 3000;

  let startAttempts = 0;

  function watchStart() {
    const attempt = ++startAttempts;
    setTimeout(function () {
      if (attempt === startAttempts && (!audio || audio.state === "resuming")) {
        failSound(new Error("it found no sound output that started within " + START_MS / 1000 + " s"));
      }
    }, START_MS);
  }

  async function startSound() {
    if (soundStarting) return;
    soundStarting = true;
    watchStart();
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
      audio = { ctx: ctx, node: node, rate: ctx.sampleRate, state: "resuming", mapping: null,
                wanted: false, sounding: false, lastFrame: 0, idleTimer: 0 };
      await ctx.resume();
      await steadyOutput;
      mapMachineTime();
      page.rate = audio.rate;
    } catch (error) {
      failSound(error);
    }
  }

  // Maps machine time to context frames from now on: the clock follows the
  // frame heard now, and a change sounds the frames rendered ahead of that
  // and the latency after its machine time, but no sooner than the margin
  // past the frames already rendered.
  function mapMachineTime() {
    const ctx = audio.ctx;
    const rate = audio.rate;
    clockFollows(true);
    const now = clockFrom.audio;
    const rendered = Math.max(ctx.currentTime, now);
    audio.mapping = {
      seconds: clockFrom.seconds, rate: rate,
      frame: Math.round(now * rate) + Math.round((rendered - now + SOUND_LATENCY) * rate),
      earliest: Math.round(rendered * rate) + Math.round(SOUND_MARGIN * rate),
    };
    audio.state = "running";
    noteActivity();
    if (wake) wake();  // changes may be waiting for the mapping
  }

  page.audioAnchor = function () {
    return audio && audio.mapping;
  };

  // The program has changes to send and no mapping for them.
  page.soundWanted = function () {
    if (!audio && !soundStarting) return;
    holdClock();
    if (audio) stayReady(false);
  };

  // A key, a click or the program's sound: the context starts, or resumes,
  // and stays running for the quiet period.
  function stayReady(mayStart) {
    if (!audio) {
      if (mayStart) startSound();
      return;
    }
    if (audio.state === "running") noteActivity();
    else if (audio.state === "suspended") resume();
    else if (audio.state === "suspending") audio.wanted = true;
  }

  function noteActivity() {
    clearTimeout(audio.idleTimer);
    audio.idleTimer = setTimeout(suspendIfQuiet, QUIET_MS);
  }

  // Suspended only once the last change, and its ramp, have been rendered.
  function suspendIfQuiet() {
    if (audio.state !== "running" || audio.sounding) return;
    if (audio.ctx.currentTime * audio.rate < audio.lastFrame + RAMP_TAIL * audio.rate) noteActivity();
    else suspend();
  }

  async function suspend() {
    audio.state = "suspending";
    audio.mapping = null;
    clockFollows(false);
    try {
      await audio.ctx.suspend();
      audio.state = "suspended";
      ++page.suspends;
      if (audio.wanted) resume();
    } catch (error) {
      failSound(error);
    }
  }

  // The mapping waits until the output's timestamps come from after the
  // resume: until then they still tell the time before the suspend.
  // Until the output's timestamps come from after `asked`, they still tell
  // an earlier time (before a suspend, or a freeze).
  async function freshTimestamp(asked) {
    for (let polls = 0; polls < 100 && !(audio.ctx.getOutputTimestamp().performanceTime > asked);
         ++polls) {
      await new Promise(function (resolve) { setTimeout(resolve, 2); });
    }
  }

  async function resume() {
    audio.state = "resuming";
    audio.wanted = false;
    watchStart();
    const asked = performance.now();
    try {
      await audio.ctx.resume();
      await freshTimestamp(asked);
      mapMachineTime();
    } catch (error) {
      failSound(error);
    }
  }

  // The audio context, for the tests.
  page.context = function () {
    return audio && audio.ctx;
  };

  page.soundState = function () {
    return audio ? audio.state : "none";
  };

  page.speaker = function (frame, sounding, divisor) {
    page.timeline.push({ frame: frame, sounding: sounding, divisor: divisor, clock: page.clock() });
    audio.node.port.postMessage({ frame: frame, sounding: sounding, divisor: divisor });
    if (sounding !== audio.sounding) watchClock(sounding);
    audio.sounding = sounding;
    audio.lastFrame = frame;
    noteActivity();
  };

  // --- interruptions: a page frozen while a tone sounds, or an audio clock
  // that stops then (the output gone, the browser's own doing). The worklet
  // ramps the tone out as soon as it renders again, rather than sound its
  // rest after the gap, and the program takes the interruption as a
  // Ctrl-Break, which silences a tone and is no answer. A page that goes
  // away ramps its sound out as far as it still has time to.
  const STALL_SECONDS = 0.5;  // of the page's time more than of the audio clock's
  page.interruptions = 0;

  function interrupt() {
    if (!audio || !audio.sounding) return;
    endTone();
    interrupted();
  }

  function endTone() {
    audio.node.port.postMessage({ type: "stop" });
    watchClock(false);
    audio.sounding = false;
  }

  // The audio clock stood still meanwhile, or ran on without the page:
  // machine time maps anew to its frames, and then the break is given.
  // A context that the browser stopped runs again (or the program stops
  // with a sentence when it cannot).
  async function interrupted() {
    ++page.interruptions;
    if (audio.ctx.state !== "running") {
      await resume();
    } else {
      await freshTimestamp(performance.now());
      if (audio.state === "running") mapMachineTime();
    }
    inputs.push(QvkFacts.kBreakInput);
    if (wake) wake();
  }

  function watchClock(on) {
    clearInterval(audio.clockWatch);
    if (!on) return;
    // Counted from the tone's start: the two clocks drift apart by far less
    // in the few seconds of a tone.
    const from = { audio: audio.ctx.currentTime, page: performance.now() };
    audio.clockWatch = setInterval(function () {
      const stalled = (performance.now() - from.page) / 1000 - (audio.ctx.currentTime - from.audio);
      if (stalled > STALL_SECONDS) interrupt();
    }, 250);
  }

  // Frozen, the page may still run a moment: the break waits for it to
  // resume, so that no tone begins before the freeze and is cut by it too.
  let breakOnResume = false;
  document.addEventListener("freeze", function () {
    if (!audio || !audio.sounding) return;
    rampOut();
    breakOnResume = true;
  });
  function resumed() {
    if (!breakOnResume) return;
    breakOnResume = false;
    interrupted();
  }
  document.addEventListener("resume", resumed);
  window.addEventListener("pageshow", resumed);
  // A page that goes away, or is frozen, stops its sound at once, a click
  // if a tone sounds. So the tone's ramp is asked for, and the page waits
  // (it can only wait busily here) until the ramp has been rendered and
  // played out of the output's buffer; a page going away may be held that
  // long.
  const LEAVE_MAX_MS = 150;
  function leaving() {
    if (audio && audio.state === "running" && audio.sounding) rampOut();
  }

  function rampOut() {
    endTone();
    const ctx = audio.ctx;
    const wait = 1000 * (0.03 + (ctx.baseLatency || 0) + (ctx.outputLatency || 0));
    const until = performance.now() + Math.min(wait, LEAVE_MAX_MS);
    while (performance.now() < until) {
      // the audio thread renders the ramp meanwhile
    }
  }
  window.addEventListener("beforeunload", leaving);
  window.addEventListener("pagehide", leaving);

  page.soundFailure = function () {
    return soundFailure;
  };

  // --- the end: the last screen stays, still, with a line below it that
  // takes the focus.
  page.programEnded = function (failure) {
    ended = true;
    page.ended = true;
    QvkScreen.stop();
    QvkTouch.show(false);
    const line = document.getElementById("end");
    line.textContent = (failure ? "The program stopped: " + failure + " " : "The program has ended. ")
      + "Press Enter or click here to run it again.";
    line.hidden = false;
    line.addEventListener("click", function () { location.reload(); });
    line.focus();
  };

  // The program's WebAssembly failed to load or start.
  Module.onAbort = function (what) {
    QvkNotice("The hearing test could not start in this browser (" + what + "): reload the page,"
      + " or use another browser.");
  };

  page.recordResult = function (header, line) {
    QvkRecord.add(header, line);
  };

  Module.onRuntimeInitialized = function () {
    ready = true;
    QvkRecord.start();
    for (const key of earlyKeys.splice(0)) {
      const word = hand(key);
      if (word >= 0) stayReady(key.key !== "Escape");
    }
  };

  document.addEventListener("keydown", onKeyDown);
  QvkTouch.start(press);
  document.addEventListener("pointerdown", function () { if (!ended) stayReady(true); });
  workletModule = fetch("speaker_worklet.wasm").then(function (r) {
    if (!r.ok) throw new Error("speaker_worklet.wasm: " + r.status);
    return r.arrayBuffer();
  });
  workletModule.catch(function () {});

  return page;
})();
