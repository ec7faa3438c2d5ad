// The page's side of the program's host: key events and waiting (the
// screen is page-screen.js, the sound and the clock page-sound.js). The
// program (C++) calls these functions from its host; they never block.

var QvkPage = (function () {
  "use strict";

  const page = {};
  const stayReady = QvkSound.stayReady;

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
    if (word === QvkFacts.kBreakInput) QvkSound.breakNow();
    if (word >= 0 || word === QvkFacts.kBreakInput) {
      inputs.push(word);
      if (wake) wake();
    }
    return word;
  }

  // The page's own controls (the buttons, the name field) keep the keys
  // typed into them, and Tab moves between them as everywhere on the web.
  // The keyboard's field is no control: its keys are the program's.
  function controlsKey(e) {
    if (e.key === "Tab" && !e.ctrlKey && !e.altKey) return true;
    const target = e.target;
    return target instanceof Element && target.closest("button, input:not(#keys)") !== null;
  }

  // The keyboard's field: it has the focus while the program runs, so that
  // an input method (composed text, a dead key) has somewhere to compose.
  // Its keys go to the program as any key on the page; what an input method
  // puts in it goes as typed characters, once the composition has ended,
  // and the field is emptied.
  function startKeysField() {
    const field = document.getElementById("keys");
    function typed(text) {
      for (const c of Array.from(text)) press(c);
      field.value = "";
    }
    field.addEventListener("compositionend", function (e) { typed(e.data || field.value); });
    field.addEventListener("input", function (e) { if (!e.isComposing) typed(field.value); });
    // A click elsewhere on the page gives the focus back to it. (On a touch
    // screen, where a focused field brings up the on-screen keyboard, the
    // name field has that part.)
    if (window.matchMedia("(pointer: coarse)").matches) return;
    document.addEventListener("click", function (e) {
      if (!ended && !(e.target instanceof Element && e.target.closest("button, input, section"))) {
        field.focus();
      }
    });
    field.focus();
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

  page.storeResult = function (header, line) {
    QvkResults.add(header, line);
  };

  Module.onRuntimeInitialized = function () {
    ready = true;
    QvkResults.start();
    for (const key of earlyKeys.splice(0)) {
      const word = hand(key);
      if (word >= 0) stayReady(key.key !== "Escape");
    }
  };

  document.addEventListener("keydown", onKeyDown);
  QvkTouch.start(press);
  startKeysField();
  document.addEventListener("pointerdown", function () { if (!ended) stayReady(true); });
  QvkSound.connect({
    wake: function () { if (wake) wake(); },
    hand: function (input) {
      inputs.push(input);
      if (wake) wake();
    },
  });

  return page;
})();
