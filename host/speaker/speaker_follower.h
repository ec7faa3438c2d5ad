#pragma once
// Finds what is new in the machine's speaker timeline since the last look.
//
// The machine rewrites its newest entry, or drops it, while its time still
// stands at that entry's stamp (several port writes of one guarded section
// carry one stamp). When the entry last seen has changed that way, the
// follower says again what the speaker does from that stamp on; whoever
// takes the changes lets a change at the same stamp as the one before take
// its place.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "machine/machine.h"

namespace host {

class SpeakerFollower {
 public:
  // Calls send(change) for each change, in order, since the last call.
  template <typename Send>
  void follow(const std::vector<machine::SpeakerChange>& changes, Send&& send) {
    std::size_t next = seen_;
    if (seen_ > 0 && (changes.size() < seen_ || changes[seen_ - 1] != last_seen_)) {
      next = restate(changes, send);
    }
    for (; next < changes.size(); ++next) send(changes[next]);
    seen_ = changes.size();
    if (!changes.empty()) last_seen_ = changes.back();
  }

  // Whether follow() would send anything.
  bool behind(const std::vector<machine::SpeakerChange>& changes) const {
    return changes.size() != seen_ || (seen_ > 0 && changes[seen_ - 1] != last_seen_);
  }

 private:
  // Sends the state from the last seen stamp on; returns the next index.
  template <typename Send>
  std::size_t restate(const std::vector<machine::SpeakerChange>& changes, Send& send) {
    const machine::Cycles stamp = last_seen_.at;
    std::size_t next = std::min(seen_, changes.size());
    while (next > 0 && changes[next - 1].at >= stamp) --next;
    if (next < changes.size() && changes[next].at == stamp) {
      send(changes[next]);
      return next + 1;
    }
    machine::SpeakerChange state = next > 0 ? changes[next - 1] : machine::SpeakerChange{};
    state.at = stamp;
    send(state);
    return next;
  }

  std::size_t seen_ = 0;
  machine::SpeakerChange last_seen_;
};

}  // namespace host
