// The page's sound and its clock: machine time follows the audio clock,
// and the speaker's changes go to the audio worklet (speaker-worklet.js),
// which renders them with the program's tone renderer. The program (C++)
// calls these functions from its host; they never block. page.js hands
// keys to the program and tells this when one may start the sound.

var QvkSound = (function () {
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

  // The program's side (page.js): wakes it from its sleep, and hands it an
  // input (a key word, or QvkFacts.kBreakInput for a Ctrl-Break).
  let program = { wake: function () {}, hand: function () {} };
  page.connect = function (side) {
    program = side;
  };

  // --- clock: machine time. It follows the audio clock while the audio
  // context runs, and the page's own clock before sound starts and while the
  // context is suspended; each switch goes on from where the clock stood.
  // Machine time runs ahead of the sound heard by the sound's latency (the
  // program's changes must reach the worklet before their frames), so a key
  // typed as the listener hears a moment of the test would count that much
  // later. So once a sound has ended, and until the next starts, the clock
  // stands at the machine time of the sound heard now: it stands still until
  // the end has been heard and then runs with the audio clock, and the next
  // sound is mapped from where it stands. A response window then closes when
  // the listener hears its end, and a key counts at the moment of the sound
  // that the listener heard as they typed it.
  const origin = performance.now();
  let audio = null;  // {ctx, node, rate, state, ...}: see the sound below
  let clockFrom = { seconds: 0, page: origin, audio: -1 };
  let lastClock = 0;
  let soundFailure = "";

  // The audio time heard now: the output's last timestamp, carried on by
  // the page's clock. The timestamp is asked for afresh at most every
  // STAMP_MS (and at each new mapping): asking is not free (Firefox's page
  // may wait on its audio process for the answer), and the two clocks drift
  // apart by far less than a sample over that time.
  const STAMP_MS = 100;
  let stampAt = -Infinity;
  let stamp = null;

  function audioNow(ctx) {
    const now = performance.now();
    if (now - stampAt >= STAMP_MS) {
      stamp = ctx.getOutputTimestamp();
      stampAt = now;
    }
    if (stamp.performanceTime > 0 && stamp.contextTime > 0) {
      return stamp.contextTime + (now - stamp.performanceTime) / 1000;
    }
    return ctx.currentTime;
  }

  page.clock = function () {
    if (clockFrom.held) return clockFrom.seconds;
    let t = clockFrom.seconds + (performance.now() - clockFrom.page) / 1000;
    if (clockFrom.audio >= 0) {
      const heard = audioNow(audio.ctx);
      t = clockFrom.seconds + (heard - clockFrom.audio);
      if (followsHeard()) t = Math.min(t, heardSeconds(heard));
    }
    if (t < lastClock) t = lastClock;
    lastClock = t;
    return t;
  };

  // Nothing sounds, and a change has been sent since the mapping was made.
  function followsHeard() {
    return audio !== null && audio.state === "running" && audio.heardFrom !== null
      && !audio.sounding;
  }

  // The machine time of the sound heard at audio time `heard`, counted from
  // the last change.
  function heardSeconds(heard) {
    const from = audio.heardFrom;
    return from.seconds + heard - from.frame / audio.rate;
  }

  // Machine time may run ahead of the clock only while it does not stand
  // at the sound heard (the host's pacer, host/pacing/pacer.h).
  page.clockLeads = function () {
    return !followsHeard();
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
    program.wake();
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
      // The browser's default latency: a stop (a Ctrl-Break, leaving the
      // page) reaches the worklet at its next rendering callback, which at
      // "playback" Firefox makes 19 ms long, too long for silence at once.
      const ctx = new AudioContext({ latencyHint: "interactive" });
      await ctx.audioWorklet.addModule("speaker-worklet.js");
      const bytes = await workletModule;
      const node = new AudioWorkletNode(ctx, "qvk-speaker", {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { wasm: bytes, tap: tapOn },
      });
      node.port.onmessage = onWorkletMessage;
      node.connect(ctx.destination);
      audio = { ctx: ctx, node: node, rate: ctx.sampleRate, state: "resuming", mapping: null,
                wanted: false, sounding: false, lastFrame: 0, idleTimer: 0, heardFrom: null };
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
    stampAt = -Infinity;
    clockFollows(true);
    const now = clockFrom.audio;
    const rendered = Math.max(ctx.currentTime, now);
    audio.mapping = {
      seconds: clockFrom.seconds, rate: rate,
      frame: Math.round(now * rate) + Math.round((rendered - now + SOUND_LATENCY) * rate),
      earliest: Math.round(rendered * rate) + Math.round(SOUND_MARGIN * rate),
    };
    audio.state = "running";
    audio.heardFrom = null;
    noteActivity();
    program.wake();  // changes may be waiting for the mapping
  }

  // `starting`: a sound is about to start from silence, mapped from the
  // clock as it stands at the sound heard.
  page.audioAnchor = function (starting) {
    if (starting && followsHeard()) mapMachineTime();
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

  // A change at context frame `frame`, of machine second `seconds`. The
  // timeline notes how long after the clock stood at its machine time it is
  // heard (`heardAfter`): the sound's latency.
  page.speaker = function (frame, sounding, divisor, seconds) {
    const clock = page.clock();
    page.timeline.push({ frame: frame, sounding: sounding, divisor: divisor, clock: clock,
                         heardAfter: frame / audio.rate - audioNow(audio.ctx) + clock - seconds });
    audio.node.port.postMessage({ frame: frame, sounding: sounding, divisor: divisor });
    audio.heardFrom = { frame: frame, seconds: seconds };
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

  // A Ctrl-Break silences a sounding tone at once, as the program's break
  // service does: the program's own change would sound only a latency
  // later, and finds the worklet quiet.
  page.breakNow = function () {
    if (audio && audio.state === "running" && audio.sounding) endTone();
  };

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
    program.hand(QvkFacts.kBreakInput);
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

  page.stayReady = stayReady;
  workletModule = fetch("speaker_worklet.wasm").then(function (r) {
    if (!r.ok) throw new Error("speaker_worklet.wasm: " + r.status);
    return r.arrayBuffer();
  });
  workletModule.catch(function () {});

  return page;
})();
