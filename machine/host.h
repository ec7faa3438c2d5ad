#pragma once
// What the stand-in PC needs from the world around it: the passing of time,
// and a way to wait for it. Input from outside (keys, Ctrl-Break) is handed
// to the machine by the host from inside wait_until, on the program's thread.

#include "machine/cycles.h"

namespace machine {

class Host {
 public:
  virtual ~Host() = default;
  // The machine time now.
  virtual Cycles now() = 0;
  // Returns when machine time has reached `due` or when outside input has
  // been handed to the machine, whichever comes first. This is where a real
  // host sleeps and shows the screen; a simulated host jumps its clock.
  virtual void wait_until(Cycles due) = 0;
};

}  // namespace machine
