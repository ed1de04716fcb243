// The engine library's one exported function, called by the platform loader with attach (1)
// after the library is loaded and with detach (0) before it is unloaded.
#include "engine/host/CoreEntry.h"

extern "C" __attribute__((visibility("default"))) int QuilCoreEntry(int attach) {
  if (attach) return host::AttachEngine();
  host::DetachEngine();
  return 1;
}
