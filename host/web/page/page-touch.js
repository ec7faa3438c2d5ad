// The page for touch screens: where the pointer is coarse and no keyboard
// has been seen, buttons for the keys the test asks for, and a field for
// the name that brings up the on-screen keyboard. What the field's text
// gains or loses at its end goes to the program as typed characters and
// Backspaces, once any composition (an input method's) has ended.

var QvkTouch = (function () {
  "use strict";

  const controls = {};
  let touch = null;
  let nameField = null;
  let press = null;  // hands a key, by its name, to the program (page.js)
  let fieldText = "";

  function showTouch(on) {
    touch.hidden = !on;
    QvkScreen.touch = on;
    QvkScreen.fit();
  }

  controls.show = showTouch;

  controls.keyboardSeen = function () {
    if (!touch.hidden) showTouch(false);
  };

  function fieldChanged() {
    const now = Array.from(nameField.value);
    const before = Array.from(fieldText);
    let same = 0;
    while (same < now.length && same < before.length && now[same] === before[same]) ++same;
    for (let i = before.length; i > same; --i) press("Backspace");
    for (const c of now.slice(same)) press(c);
    fieldText = nameField.value;
  }

  // Enter ends the name: what the field holds has gone to the program.
  function enterFromTouch() {
    fieldChanged();
    press("Enter");
    nameField.value = "";
    fieldText = "";
  }

  controls.start = function (pressKey) {
    press = pressKey;
    touch = document.getElementById("touch");
    nameField = document.getElementById("name-field");
    touch.addEventListener("click", function (e) {
      const button = e.target instanceof Element && e.target.closest("button");
      if (!button) return;
      if (button.dataset.key === "Enter") enterFromTouch();
      else press(button.dataset.key);
      // Tapped, it gives the focus back, so that a key typed next is an answer.
      if (e.detail > 0) button.blur();
    });
    touch.addEventListener("submit", function (e) {
      e.preventDefault();
      enterFromTouch();
    });
    nameField.addEventListener("input", function (e) {
      if (!e.isComposing) fieldChanged();
    });
    nameField.addEventListener("compositionend", fieldChanged);
    if (window.matchMedia("(pointer: coarse)").matches) showTouch(true);
  };

  return controls;
})();
