// The page's JavaScript, checked by `make lint` with eslint's recommended
// rules. page-screen.js, page-record.js, page-touch.js and page.js are put
// before the Emscripten module's own code (--pre-js), in one scope: each
// defines one object (QvkScreen, QvkRecord, QvkTouch, QvkPage) that the
// C++ side or a later file calls, and they use the module's functions;
// QvkNotice is the page's own (index.html). A caught error need not be
// read. The worklet runs in the audio rendering scope.
import js from "@eslint/js";
import globals from "globals";

const emscripten = {
  Module: "writable",
  stringToUTF8: "readonly",
  UTF8ToString: "readonly",
  _qvk_key_buffer: "readonly",
  _qvk_key_word: "readonly",
  _qvk_history: "readonly",
  lengthBytesUTF8: "readonly",
  _malloc: "readonly",
  _free: "readonly",
};
// What each file uses of the files before it, and of the page.
const earlier = {
  "host/web/page/page-touch.js": { QvkScreen: "readonly" },
  "host/web/page/page.js": {
    QvkScreen: "readonly",
    QvkRecord: "readonly",
    QvkTouch: "readonly",
    QvkNotice: "readonly",
  },
};
const preJs = [
  "host/web/page/page-screen.js",
  "host/web/page/page-record.js",
  "host/web/page/page-touch.js",
  "host/web/page/page.js",
];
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
  ...preJs.map((file) => ({
    files: [file],
    languageOptions: {
      sourceType: "script",
      globals: { ...globals.browser, ...emscripten, ...earlier[file] },
    },
    rules: { "no-unused-vars": ["error", { varsIgnorePattern: "^Qvk", caughtErrors: "none" }] },
  })),
  {
    files: ["host/web/page/speaker-worklet.js"],
    languageOptions: { sourceType: "script", globals: worklet },
  },
];
