/*
 * Puts three questions to the sound server in turn: the named sink, the streams playing, and the
 * list of sinks. The main loop has no thread of its own and turns only inside run_until, so the
 * callbacks run on the calling thread and fill a Query without locks. One deadline covers the
 * connection and all three replies, and a failure at any step returns empty facts, not partial
 * ones.
 */
#include "host/audio/output_facts.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/audio/steady.h"

namespace host::audio {

namespace {

constexpr const char* kClientName = "quorvantelidaskope volume";

// The largest channel volume in dB; the server's own conversion, so a
// muted output is -inf.
double volume_db_of(const pa_cvolume& volume, int mute) {
  if (mute != 0) return -std::numeric_limits<double>::infinity();
  return pa_sw_volume_to_dB(pa_cvolume_max(&volume));
}

bool names_bluetooth(const pa_proplist* props) {
  const char* bus = pa_proplist_gets(props, PA_PROP_DEVICE_BUS);
  const char* api = pa_proplist_gets(props, PA_PROP_DEVICE_API);
  // Only the first five characters of the API name count, so "bluez5" matches as well as "bluez".
  return (bus != nullptr && std::strcmp(bus, "bluetooth") == 0) ||
         (api != nullptr && std::strncmp(api, "bluez", 5) == 0);
}

// This process's streams: their client's process id is ours.
bool ours(const pa_proplist* props) {
  const char* pid = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
  return pid != nullptr && std::strtol(pid, nullptr, 10) == static_cast<long>(::getpid());
}

struct Query {
  std::string output;
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = nullptr;
  int pending = 0;  // replies still to come
  bool failed = false;
  bool sink_found = false;
  std::uint32_t sink_index = PA_INVALID_INDEX;
  double sink_db = 0;
  double streams_db = 0;  // the loudest of our streams on the sink; 0 dB with none
  bool stream_found = false;
  OutputFacts facts;

  ~Query() {
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr) pa_mainloop_free(loop);
  }

  // Runs the loop until `done` holds, the connection fails or time is up.
  template <typename Done>
  bool run_until(Done done, double deadline) {
    while (!done() && !failed) {
      const double left = deadline - steady_now();
      if (left <= 0) return false;
      // One turn of the loop, taken in its three parts because prepare accepts a limit on the
      // sleep, in microseconds: 0.25 s left becomes 250000.
      if (pa_mainloop_prepare(loop, static_cast<int>(left * 1e6)) < 0 ||
          pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
        return false;
      }
      const pa_context_state_t s = pa_context_get_state(context);
      failed = failed || !PA_CONTEXT_IS_GOOD(s);
    }
    return !failed;
  }

  static void on_sink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    // The end marker comes with no info, and is negative on an error. A name the server does not
    // know thus still completes the reply, with sink_found left false.
    if (eol != 0) {
      --q->pending;
      return;
    }
    q->sink_found = true;
    q->sink_index = info->index;
    q->sink_db = volume_db_of(info->volume, info->mute);
    q->facts.bluetooth = names_bluetooth(info->proplist);
  }

  static void on_listed(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    if (eol != 0) {
      --q->pending;
      return;
    }
    const bool virtual_sink = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE);
    const auto rate = static_cast<int>(info->sample_spec.rate);
    // A virtual sink plays into another one, so its rate is not a device's own. Of equal rates the
    // first listed stays: 48000, 96000, 96000 keeps the second sink.
    if (virtual_sink || q->output == info->name || rate <= q->facts.fastest_rate) return;
    q->facts.fastest_rate = rate;
    q->facts.fastest_output = info->name;
  }

  static void on_input(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    if (eol != 0) {
      --q->pending;
      return;
    }
    // The sink's index comes from on_sink, so that reply must be in before the streams are listed.
    if (info->sink != q->sink_index || !ours(info->proplist) || info->has_volume == 0) return;
    const double db = volume_db_of(info->volume, info->mute);
    // The first stream replaces the initial 0 dB; a plain maximum would turn a lone stream at -12
    // dB into 0.
    q->streams_db = q->stream_found ? std::max(q->streams_db, db) : db;
    q->stream_found = true;
  }
};

}  // namespace

OutputFacts query_output(const std::string& output, double timeout) {
  const double deadline = steady_now() + timeout;
  Query q;
  q.output = output;
  if (q.loop == nullptr) return {};
  q.context = pa_context_new(pa_mainloop_get_api(q.loop), kClientName);
  if (q.context == nullptr ||
      pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return {};
  }
  const auto ready = [&] { return pa_context_get_state(q.context) == PA_CONTEXT_READY; };
  if (!q.run_until(ready, deadline)) return {};
  const auto replied = [&](pa_operation* asked) {
    if (asked == nullptr) return false;
    pa_operation_unref(asked);
    // Set after the request without a race, since the reply can be dispatched only inside
    // run_until below. Dropping the reference to the operation does not cancel it.
    q.pending = 1;
    return q.run_until([&] { return q.pending == 0; }, deadline);
  };
  if (!replied(pa_context_get_sink_info_by_name(q.context, output.c_str(), Query::on_sink, &q)) ||
      !q.sink_found ||
      !replied(pa_context_get_sink_input_info_list(q.context, Query::on_input, &q)) ||
      !replied(pa_context_get_sink_info_list(q.context, Query::on_listed, &q))) {
    return {};
  }
  // Decibels add where gains multiply: a sink at -6 and a stream at -10 give -16, and a mute on
  // either side keeps the sum at -inf.
  q.facts.volume_db = q.sink_db + q.streams_db;
  return q.facts;
}

}  // namespace host::audio
