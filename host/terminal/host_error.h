#pragma once

#include <stdexcept>

namespace host {

// A failure of the host itself (no usable terminal, no room for what it
// needs); its message is one sentence for standard error.
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace host
