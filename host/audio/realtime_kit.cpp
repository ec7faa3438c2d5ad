#include "host/audio/realtime_kit.h"

#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdint>

namespace host::audio {

namespace {

// The system bus's real-time broker, as desktops run it.
constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
// The broker refuses a process whose real-time threads may run longer than
// this without blocking (its default most); the feeding thread blocks
// every few milliseconds.
constexpr rlim_t kRealtimeMicroseconds = 200000;
// A broker that does not answer within this leaves the thread as it is.
constexpr int kAnswerMilliseconds = 500;

// The message bus library's calls, found at run time: the sound server's
// client library loads it already, and a system without it still plays.
// Errors are not asked for (a null error): a null reply says enough.
constexpr int kSystemBus = 1;
constexpr int kUint32 = 'u';
constexpr int kUint64 = 't';
constexpr int kEnd = 0;

struct Bus {
  void* (*get_private)(int, void*);
  void (*set_exit_on_disconnect)(void*, std::uint32_t);
  void* (*new_method_call)(const char*, const char*, const char*, const char*);
  std::uint32_t (*append_args)(void*, int, ...);
  void* (*send_and_wait)(void*, void*, int, void*);
  void (*message_unref)(void*);
  void (*close)(void*);
  void (*connection_unref)(void*);
};

template <typename F>
bool find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

bool load(Bus& bus) {
  void* library = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  return find(library, "dbus_bus_get_private", bus.get_private) &&
         find(library, "dbus_connection_set_exit_on_disconnect", bus.set_exit_on_disconnect) &&
         find(library, "dbus_message_new_method_call", bus.new_method_call) &&
         find(library, "dbus_message_append_args", bus.append_args) &&
         find(library, "dbus_connection_send_with_reply_and_block", bus.send_and_wait) &&
         find(library, "dbus_message_unref", bus.message_unref) &&
         find(library, "dbus_connection_close", bus.close) &&
         find(library, "dbus_connection_unref", bus.connection_unref);
}

// The broker grants only a process that bounds its real-time threads' run.
bool bound_realtime_run() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max != RLIM_INFINITY &&
      limit.rlim_max <= kRealtimeMicroseconds) {
    return true;
  }
  limit.rlim_cur = limit.rlim_max = kRealtimeMicroseconds;
  return ::setrlimit(RLIMIT_RTTIME, &limit) == 0;
}

bool call(const Bus& bus, void* connection, std::uint64_t thread, std::uint32_t priority) {
  void* message =
      bus.new_method_call(kService, kPath, "org.freedesktop.RealtimeKit1", "MakeThreadRealtime");
  if (message == nullptr) return false;
  void* reply = nullptr;
  if (bus.append_args(message, kUint64, &thread, kUint32, &priority, kEnd) != 0) {
    reply = bus.send_and_wait(connection, message, kAnswerMilliseconds, nullptr);
  }
  bus.message_unref(message);
  if (reply == nullptr) return false;
  bus.message_unref(reply);
  return true;
}

}  // namespace

bool ask_realtime_kit(long thread, int priority) {
  Bus bus{};
  if (!load(bus) || !bound_realtime_run()) return false;
  void* connection = bus.get_private(kSystemBus, nullptr);
  if (connection == nullptr) return false;
  // A private connection that the bus drops must not end the program.
  bus.set_exit_on_disconnect(connection, 0);
  const bool granted = call(bus, connection, static_cast<std::uint64_t>(thread),
                            static_cast<std::uint32_t>(priority));
  bus.close(connection);
  bus.connection_unref(connection);
  return granted;
}

}  // namespace host::audio
