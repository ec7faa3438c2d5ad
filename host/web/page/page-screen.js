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

  // 80 columns by 25 rows and the line below, as large as the window allows.
  function fit() {
    const probe = document.createElement("span");
    probe.style.fontSize = "100px";
    probe.textContent = "0".repeat(10);
    screenElement.appendChild(probe);
    const cell = probe.getBoundingClientRect().width / 10 / 100;
    screenElement.removeChild(probe);
    const lineHeight = parseFloat(getComputedStyle(document.documentElement)
      .getPropertyValue("--line")) || 1.2;
    const size = Math.min(window.innerWidth * 0.98 / (80 * cell),
                          window.innerHeight * 0.96 / ((ROWS + 1.5) * lineHeight));
    document.documentElement.style.fontSize = Math.max(4, Math.floor(size * 10) / 10) + "px";
  }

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

  // --- blink: the video shows blinking text for 16 frames of 60 a second
  // and hides it for 16, and the cursor for 8 and 8, all on one count from
  // the page's start. A timer flips a class on the screen for each at those
  // moments: a few style changes a second and nothing running in between.
  // The timer stops while nothing blinks.
  const BLINK_STEP = 8 / 60 * 1000;  // ms: the cursor's half period
  const blinkingRows = new Set();
  let blinkTimer = 0;

  function blink() {
    clearTimeout(blinkTimer);
    blinkTimer = 0;
    const cursorShown = !cursorElement.hidden;
    if (!cursorShown && blinkingRows.size === 0) return;
    const now = performance.now();
    const step = Math.floor(now / BLINK_STEP);
    screenElement.classList.toggle("cursor-off", step % 2 === 1);
    screenElement.classList.toggle("text-off", step % 4 >= 2);
    // Only the text blinks: wake at its flips alone.
    const every = cursorShown ? 1 : 2;
    const next = (Math.floor(step / every) + 1) * every * BLINK_STEP;
    blinkTimer = setTimeout(blink, next - now + 1);
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", build);
  else build();

  return screen;
})();
