// The audio worklet's render cost: speaker_worklet.wasm renders a run of
// tones in the worklet's 128-frame blocks, timed against the sound's own
// length, and silence the same way as the reference.
//
//     node worklet_cost.cjs speaker_worklet.wasm [RATE]

"use strict";
const fs = require("fs");

const [wasmPath, rateArg] = process.argv.slice(2);
const rate = Number(rateArg || 48000);
const code = new WebAssembly.Module(fs.readFileSync(wasmPath));
const imports = {};
for (const entry of WebAssembly.Module.imports(code)) {
  imports[entry.module] = imports[entry.module] || {};
  imports[entry.module][entry.name] = () => 0;
}

function renderSeconds(seconds, divisors) {
  const wasm = new WebAssembly.Instance(code, imports).exports;
  if (wasm._initialize) wasm._initialize();
  wasm.start(rate);
  const frames = Math.round(seconds * rate);
  const each = Math.floor(frames / Math.max(1, divisors.length));
  divisors.forEach((d, i) => wasm.push(i * each, 1, d));
  if (divisors.length) wasm.push(frames - rate / 10, 0, 0);
  const started = process.hrtime.bigint();
  for (let done = 0; done < frames; done += 128) wasm.render(128);
  return Number(process.hrtime.bigint() - started) / 1e9;
}

const SECONDS = 20;
// The search's coarse pitches, 1000 Hz to 20000 Hz, each sounding in turn.
const tones = [];
for (let hz = 1000; hz <= 20000; hz += 1000) tones.push(Math.round(1193182 / hz));
renderSeconds(2, tones);  // warms the engine's compiler
const quiet = renderSeconds(SECONDS, []);
const sounding = renderSeconds(SECONDS, tones);
console.log("worklet render cost at %d Hz: %s ms of CPU per second of tones (%s %% of real " +
            "time), %s times the cost of silence", rate, (sounding / SECONDS * 1e3).toFixed(2),
            (sounding / SECONDS * 100).toFixed(3), (sounding / quiet).toFixed(1));
