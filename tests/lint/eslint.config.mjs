// The page's JavaScript, checked by `make lint` with eslint's recommended
// rules. page-screen.js and page.js are put before the Emscripten module's
// own code (--pre-js), in its scope: each defines one object (QvkScreen,
// QvkPage) that the C++ side calls, and they use the module's functions.
// The worklet runs in the audio rendering scope.
import js from "@eslint/js";
import globals from "globals";

const emscripten = {
  Module: "writable",
  stringToUTF8: "readonly",
  UTF8ToString: "readonly",
  _qvk_key_buffer: "readonly",
  _qvk_key_word: "readonly",
};
const worklet = {
  AudioWorkletProcessor: "readonly",
  registerProcessor: "readonly",
  sampleRate: "readonly",
  currentFrame: "readonly",
  currentTime: "readonly",
  WebAssembly: "readonly",
};

export default [
  js.configs.recommended,
  {
    files: ["host/web/page/page.js", "host/web/page/page-screen.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.browser, ...emscripten } },
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^Qvk" }] },
  },
  {
    files: ["host/web/page/speaker-worklet.js"],
    languageOptions: { sourceType: "script", globals: worklet },
  },
];
