// The page's screen: the 80 x 25 cells as text, one element per row and a
// span per run of one colour, the cursor over them, and the blink. The
// program's host (C++) calls these functions when the screen changes.

var QvkScreen = (function () {
  "use strict";

  const ROWS = 25;
  const screen = {};
  let screenElement = null;
  let rows = [];
  let cursorElement = null;
  let pendingRow = null;

  function build() {
    screenElement = document.getElementById("screen");
    for (let r = 0; r < ROWS; ++r) {
      const row = document.createElement("div");
      row.className = "row";
      screenElement.appendChild(row);
      rows.push(row);
    }
    cursorElement = document.createElement("div");
    cursorElement.id = "cursor";
    cursorElement.hidden = true;
    screenElement.appendChild(cursorElement);
    fit();
    window.addEventListener("resize", fit);
  }

  // The screen's size in CSS pixels: 80 columns across the viewport, and,
  // with a keyboard and mouse, 25 rows with the line below within its height
  // as long as the text stays legible (past that the page scrolls). On a
  // touch screen the screen fills the width in portrait and landscape, and
  // the page scrolls under the buttons, which stay at the bottom. Browser zoom changes the device
  // pixel ratio and the viewport's CSS size inversely; the fit is made for
  // the viewport at the ratio the page loaded with, so zoom grows the
  // screen, and past the viewport the page scrolls instead of shrinking it.
  const LEGIBLE_PX = 10;
  const loadRatio = window.devicePixelRatio || 1;

  function cellWidth() {
    const probe = document.createElement("span");
    probe.style.fontSize = "100px";
    probe.textContent = "0".repeat(10);
    screenElement.appendChild(probe);
    const cell = probe.getBoundingClientRect().width / 10 / 100;
    screenElement.removeChild(probe);
    return cell;
  }

  function fit() {
    const zoom = (window.devicePixelRatio || 1) / loadRatio;
    // A phone's window widens when its content overflows; a desktop's
    // narrows by its scroll bar when the page scrolls.
    const width = (screen.touch ? document.documentElement.clientWidth : window.innerWidth) * zoom;
    const height = window.innerHeight * zoom;
    const lineHeight = parseFloat(getComputedStyle(document.documentElement)
      .getPropertyValue("--line")) || 1.2;
    const byWidth = width * 0.98 / (80 * cellWidth());
    const byHeight = height * 0.96 / ((ROWS + 1.5) * lineHeight);
    const size = screen.touch ? byWidth : Math.min(byWidth, Math.max(byHeight, LEGIBLE_PX));
    document.documentElement.style.fontSize = Math.max(4, Math.floor(size * 10) / 10) + "px";
  }

  // The page's touch controls are shown (true) or not.
  screen.touch = false;
  screen.fit = function () {
    if (screenElement) fit();
  };

  function attributeClass(attribute) {
    return "f" + (attribute & 15) + " g" + ((attribute >> 4) & 7) + (attribute & 0x80 ? " blink" : "");
  }

  screen.rowBegin = function (row) {
    pendingRow = { row: row, spans: [] };
  };
  // A blinking run keeps its background and hides its text, in an inner
  // span, while the blink is off.
  screen.rowRun = function (attribute, text) {
    const span = document.createElement("span");
    span.className = attributeClass(attribute);
    if (attribute & 0x80) {
      const glyphs = document.createElement("span");
      glyphs.className = "k";
      glyphs.textContent = text;
      span.appendChild(glyphs);
      pendingRow.blinks = true;
    } else {
      span.textContent = text;
    }
    pendingRow.spans.push(span);
  };
  screen.rowEnd = function () {
    rows[pendingRow.row].replaceChildren.apply(rows[pendingRow.row], pendingRow.spans);
    const had = blinkingRows.size > 0;
    if (pendingRow.blinks) blinkingRows.add(pendingRow.row);
    else blinkingRows.delete(pendingRow.row);
    pendingRow = null;
    if (had !== blinkingRows.size > 0) blink();
  };

  // What the screen says now, for screen readers: the live region's
  // sentences are replaced, so each is read once.
  screen.say = function (sentences) {
    const region = document.getElementById("spoken");
    region.replaceChildren.apply(region, sentences.map(function (sentence) {
      const line = document.createElement("p");
      line.textContent = sentence;
      return line;
    }));
  };

  // start < 0: hidden. The shape covers scan lines start to end of `lines`.
  screen.cursor = function (row, column, start, end, lines, attribute) {
    const shown = start >= 0;
    if (cursorElement.hidden === shown) {
      cursorElement.hidden = !shown;
      blink();
    }
    if (!shown) return;
    const last = Math.max(end, start);
    cursorElement.className = "f" + (attribute & 15);
    cursorElement.style.left = column + "ch";
    cursorElement.style.top = "calc(var(--line) * " + (row + start / lines) + " * 1em)";
    cursorElement.style.height = "calc(var(--line) * " + ((last - start + 1) / lines) + " * 1em)";
  };

  // --- blink: blinking text and the cursor are shown for 16 frames of 60
  // a second and hidden for 16, together, on one count from the page's
  // start: under 2 flashes a second, below the 3 that can harm. A timer
  // flips a class on the screen for each at those moments: a few style
  // changes a second and nothing running in between. Nothing blinks while
  // the listener's system asks for reduced motion, or after the end; the
  // timer stops while nothing blinks.
  const BLINK_STEP = 16 / 60 * 1000;  // ms: half the period
  const blinkingRows = new Set();
  const stillMotion = window.matchMedia("(prefers-reduced-motion: reduce)");
  let blinkTimer = 0;
  let stopped = false;

  function blink() {
    clearTimeout(blinkTimer);
    blinkTimer = 0;
    const moving = !stopped && !stillMotion.matches &&
      (!cursorElement.hidden || blinkingRows.size > 0);
    const now = performance.now();
    const step = Math.floor(now / BLINK_STEP);
    const off = moving && step % 2 === 1;
    screenElement.classList.toggle("cursor-off", off);
    screenElement.classList.toggle("text-off", off);
    if (moving) blinkTimer = setTimeout(blink, (step + 1) * BLINK_STEP - now + 1);
  }
  stillMotion.addEventListener("change", function () { blink(); });

  // The program has ended: its last screen stays as it is, without a cursor.
  screen.stop = function () {
    stopped = true;
    cursorElement.hidden = true;
    blink();
  };

  // --- contrast: the high-contrast palette where the system asks for more
  // contrast, or where the listener chose it with the switch (kept in the
  // page's storage).
  const moreContrast = window.matchMedia("(prefers-contrast: more)");
  const CONTRAST_KEY = "quorvantelidaskope.contrast";

  function storedContrast() {
    try {
      return window.localStorage.getItem(CONTRAST_KEY);
    } catch (error) {
      return null;  // storage turned off: the choice lasts as long as the page
    }
  }
  let chosenContrast = storedContrast();  // "more", "normal" or null: the system's

  function showContrast() {
    const more = chosenContrast ? chosenContrast === "more" : moreContrast.matches;
    document.documentElement.classList.toggle("contrast-more", more);
    const button = document.getElementById("contrast");
    if (button) button.setAttribute("aria-pressed", more ? "true" : "false");
  }

  function switchContrast(e) {
    chosenContrast = document.documentElement.classList.contains("contrast-more") ? "normal" : "more";
    try {
      window.localStorage.setItem(CONTRAST_KEY, chosenContrast);
    } catch (error) {
      // kept for this page only
    }
    showContrast();
    if (e.detail > 0) e.currentTarget.blur();  // clicked: the next key is the program's
  }
  moreContrast.addEventListener("change", showContrast);

  function buildControls() {
    showContrast();
    const button = document.getElementById("contrast");
    if (button) button.addEventListener("click", switchContrast);
  }

  function start() {
    build();
    buildControls();
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();

  return screen;
})();
