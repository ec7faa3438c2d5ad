// The audio worklet: renders the speaker's timeline with the program's tone
// renderer (speaker_worklet.wasm) at the context's own rate. Changes come
// from the page stamped with the context frame at which they sound.

class SpeakerProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const opts = options.processorOptions;
    const module = new WebAssembly.Module(opts.wasm);
    const imports = {};
    // The module needs nothing from outside; any import it names is a stub.
    for (const entry of WebAssembly.Module.imports(module)) {
      imports[entry.module] = imports[entry.module] || {};
      imports[entry.module][entry.name] = () => 0;
    }
    this.wasm = new WebAssembly.Instance(module, imports).exports;
    if (this.wasm._initialize) this.wasm._initialize();
    this.wasm.start(sampleRate);
    this.origin = -1;  // the context frame of the renderer's sample 0
    this.changes = [];
    this.late = 0;
    this.lost = 0;
    // The page starts placing sound once the output has run this long
    // without skipping: outputs skip a buffer or two as they start.
    this.steadyFor = Math.round(0.25 * sampleRate);
    this.steady = 0;
    this.tap = opts.tap ? { frames: 8192, chunk: null, filled: 0, frame: 0 } : null;
    this.port.onmessage = (e) => this.receive(e.data);
  }

  // A change of the speaker, or the page's word that it was interrupted
  // (frozen, unloaded, its clock stopped): what sounds ramps out from the
  // next frame rendered, and the changes sent before are dropped.
  receive(message) {
    if (message.type === "stop") {
      this.changes = [];
      this.wasm.end_now();
      return;
    }
    this.changes.push(message);
  }

  pushChanges() {
    while (this.changes.length > 0 && !this.wasm.full()) {
      const c = this.changes.shift();
      const at = c.frame - this.origin;
      if (at < this.wasm.position()) {
        ++this.late;
        this.port.postMessage({ type: "late", late: this.late });
      }
      this.wasm.push(at, c.sounding, c.divisor);
    }
  }

  // Frames that the context skipped (an output that fell behind) are
  // rendered and dropped, so the renderer's count stays on the context's.
  // Skipped silence loses nothing; skipped sound is counted.
  catchUp() {
    const behind = currentFrame - this.origin - this.wasm.position();
    if (behind <= 0) return;
    if (this.steady >= 0) this.steady = 0;
    if (!this.wasm.quiet()) {
      this.lost += behind;
      this.port.postMessage({ type: "lost", lost: this.lost });
    }
    for (let left = behind; left > 0; left -= 1024) this.wasm.render(Math.min(left, 1024));
    if (this.tap) this.tap.chunk = null;
  }

  process(inputs, outputs) {
    if (this.origin < 0) this.origin = currentFrame;
    this.catchUp();
    this.pushChanges();
    const out = outputs[0];
    const count = out[0].length;
    const pointer = this.wasm.render(count);
    const samples = new Float32Array(this.wasm.memory.buffer, pointer, count);
    for (const channel of out) channel.set(samples);
    if (this.tap) this.record(samples);
    if (this.steady >= 0 && (this.steady += count) >= this.steadyFor) {
      this.steady = -1;
      this.port.postMessage({ type: "steady" });
    }
    return true;
  }

  // The same samples, in chunks, to the page.
  record(samples) {
    const tap = this.tap;
    if (!tap.chunk) {
      tap.chunk = new Float32Array(tap.frames);
      tap.filled = 0;
      tap.frame = currentFrame;
    }
    tap.chunk.set(samples, tap.filled);
    tap.filled += samples.length;
    if (tap.filled + samples.length > tap.frames) {
      const chunk = tap.chunk.slice(0, tap.filled);
      this.port.postMessage({ type: "tap", frame: tap.frame, samples: chunk }, [chunk.buffer]);
      tap.chunk = null;
    }
  }
}

registerProcessor("qvk-speaker", SpeakerProcessor);
