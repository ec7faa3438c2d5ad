// The tone renderer for the page's audio worklet, built as a WebAssembly
// module of its own: the worklet queues the speaker's changes and renders
// each block of samples into the buffer it reads back.

#include <cstdint>
#include <memory>

#include "host/tone/tone_renderer.h"

#define QVK_EXPORT(name) extern "C" __attribute__((export_name(name)))

namespace {

constexpr int kMaxBlock = 1024;
std::unique_ptr<host::ToneRenderer> renderer;
float block[kMaxBlock];

}  // namespace

QVK_EXPORT("start") void start(int sample_rate) {
  renderer = std::make_unique<host::ToneRenderer>(sample_rate);
}

// A change at sample `at` of the renderer's own count; false when the queue is full.
QVK_EXPORT("push") int push(double at, int sounding, int divisor) {
  const host::ToneChange change{static_cast<std::int64_t>(at), sounding != 0,
                                static_cast<std::uint32_t>(divisor)};
  return renderer->push(change) ? 1 : 0;
}

QVK_EXPORT("render") float* render(int count) {
  if (count > kMaxBlock) count = kMaxBlock;
  renderer->render(block, static_cast<std::size_t>(count));
  return block;
}

// Drops the queued changes and ramps out what sounds: the page was
// interrupted.
QVK_EXPORT("end_now") void end_now() {
  renderer->end_now();
}

QVK_EXPORT("position") double position() {
  return static_cast<double>(renderer->position());
}

QVK_EXPORT("full") int full() {
  return renderer->full() ? 1 : 0;
}

QVK_EXPORT("quiet") int quiet() {
  return renderer->quiet() ? 1 : 0;
}
