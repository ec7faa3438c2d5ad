// The page's JavaScript, checked by `make lint` with eslint's recommended
// rules. The page scripts (page*.js) are put before the Emscripten module's
// own code (--pre-js), in its scope: each defines one object (QvkScreen,
// QvkSound, QvkPage, ...) that the others and the C++ side call, and they
// use the module's functions; index.html's own script defines QvkNotice, and
// the build's page-facts.js QvkFacts. A caught error that the handler does
// not need goes unnamed in use. The worklet runs in the audio rendering scope.
import js from "@eslint/js";
import globals from "globals";

const emscripten = {
  Module: "writable",
  stringToUTF8: "readonly",
  UTF8ToString: "readonly",
  lengthBytesUTF8: "readonly",
  _malloc: "readonly",
  _free: "readonly",
  _qvk_key_buffer: "readonly",
  _qvk_key_word: "readonly",
  _qvk_history: "readonly",
};
const page = {
  QvkPage: "writable",
  QvkScreen: "writable",
  QvkResults: "writable",
  QvkTouch: "writable",
  QvkSound: "writable",
  QvkNotice: "readonly",
  QvkFacts: "readonly",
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
    files: ["host/web/page/page*.js"],
    languageOptions: {
      sourceType: "script",
      globals: { ...globals.browser, ...emscripten, ...page },
    },
    rules: {
      "no-unused-vars": ["error", { caughtErrors: "none", varsIgnorePattern: "^Qvk" }],
      // Each script defines its own object among the names above.
      "no-redeclare": ["error", { builtinGlobals: false }],
    },
  },
  {
    files: ["host/web/page/speaker-worklet.js"],
    languageOptions: { sourceType: "script", globals: worklet },
  },
];
