// The page's results: each result's line, in the results file's
// columns, appended to the page's own storage (nothing leaves the
// machine); the history of them as the program's --history shows it; and
// the lines as a CSV file to download.

var QvkResults = (function () {
  "use strict";

  const KEY = "quorvantelidaskope.results";
  const results = {};

  function stored() {
    try {
      return window.localStorage.getItem(KEY) || "";
    } catch (error) {
      return "";  // storage turned off: nothing is kept
    }
  }

  // A new line goes after the stored ones; the header comes first, once.
  results.add = function (header, line) {
    try {
      const text = stored();
      window.localStorage.setItem(KEY, (text || header) + line);
    } catch (error) {
      return;  // storage full or turned off: the run goes on
    }
    showButtons();
  };

  function historyText() {
    const text = stored();
    const size = lengthBytesUTF8(text) + 1;
    const buffer = _malloc(size);
    stringToUTF8(text, buffer, size);
    const history = UTF8ToString(_qvk_history(buffer));
    _free(buffer);
    return history;
  }

  function showHistory(e) {
    document.getElementById("history-text").textContent = historyText();
    const panel = document.getElementById("history");
    panel.hidden = false;
    document.getElementById("history-close").focus();
    if (e.detail > 0) e.currentTarget.blur();
  }

  function closeHistory() {
    document.getElementById("history").hidden = true;
    document.getElementById("history-close").blur();
  }

  function download(e) {
    const url = URL.createObjectURL(new Blob([stored()], { type: "text/csv" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = "quorvantelidaskope-results.csv";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 0);
    if (e.detail > 0) e.currentTarget.blur();
  }

  function showButtons() {
    const any = stored() !== "";
    document.getElementById("show-history").hidden = !any;
    document.getElementById("download").hidden = !any;
  }

  results.start = function () {
    document.getElementById("show-history").addEventListener("click", showHistory);
    document.getElementById("history-close").addEventListener("click", closeHistory);
    document.getElementById("download").addEventListener("click", download);
    showButtons();
  };

  return results;
})();
