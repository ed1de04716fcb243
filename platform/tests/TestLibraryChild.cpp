// A library for the Library tests: attach starts a short-lived child program and lets go of it
// at once, so the child is still running when the library is unloaded.
#include "platform/Process.h"

extern "C" __attribute__((visibility("default"))) int QuilCoreEntry(int attach) {
  if (attach) return platform::Process::Start({"/bin/sleep", "0.3"}) ? 1 : 0;
  return 1;
}
